"""The order of the programs in each round of bench/whole_run.py and
bench/interleave.py, and the median and range of a figure over the rounds.

A program can leave the machine slower for the one that runs right after it
(the floor's writes are written back while the next program runs), so the
order must put each program right after each other equally often. The
orders are a Williams design: round r runs the programs in the order
0, 1, n-1, 2, n-2, ... with r added to each (modulo n). For an even number
of programs n, n rounds put each program right after each other once; for
an odd n they put some right after others twice and never the other way
round, so the mirror of each order follows, and 2n rounds put each right
after each other twice. Each program also runs in each place equally
often. Standard library only.
"""

import statistics


def balanced_orders(count):
    """The orders of programs 0 .. count-1, one for each round of one cycle."""
    base = [(place + 1) // 2 if place % 2 else (count - place // 2) % count for place in range(count)]
    orders = [[(program + shift) % count for program in base] for shift in range(count)]
    if count % 2 == 1 and count > 1:
        orders += [order[::-1] for order in orders]
    return orders


def cycle_length(count):
    """The rounds after which each of `count` programs has run right after
    each other equally often."""
    return len(balanced_orders(count))


def order_of_round(programs, round_number):
    """`programs` in the order of round `round_number` (counted from 0)."""
    orders = balanced_orders(len(programs))
    return [programs[i] for i in orders[round_number % len(orders)]]


def spread(values):
    """The median, lowest and highest of `values`."""
    return statistics.median(values), min(values), max(values)
