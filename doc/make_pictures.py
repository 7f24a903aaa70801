#!/usr/bin/env python3
"""Draws the pictures in doc/ and writes doc/filter_response.md, all from the tool's own output.

Usage:  python3 doc/make_pictures.py [TOOL]      (TOOL defaults to build/release/tarnvale)

Needs numpy and matplotlib (Debian: python3-numpy python3-matplotlib). Every plotted or tabulated
value of the in-place filter comes from running the built tool; the closed-form transfer function
below is used only to cross-check what the tool gave.
"""

import io
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt
from matplotlib import ticker
from PIL import Image  # comes with matplotlib

DOC = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(DOC)

WINDOWS = list(range(3, 32, 2))
PASSES = [1, 2, 4, 8]
HALF_POWER = 1 / math.sqrt(2)

# Long enough that the response has died out (to well below 1e-13 of its peak) at both ends, so
# the tool's shortened edge windows play no part; checked in impulse_responses().
IMPULSE_LENGTH = 6000
IMPULSE_AT = 1000
FFT_SIZE = 1 << 16
DELAY_SHOWN_ABOVE = 1e-2  # magnitude, -40 dB

# Each printed value carries 6 significant digits: its relative error is at most 5e-6.
PRINT_RELATIVE_ERROR = 5e-6


def run_tool(tool, workdir, times, amplitudes, window, passes):
    """Runs the tool once on the given series; returns the filtered amplitudes it wrote."""
    with open(os.path.join(workdir, "in.txt"), "w") as f:
        for t, a in zip(times, amplitudes):
            f.write(f"{t!r} {a!r}\n")
    for name in ("f.txt", "r.txt"):
        if os.path.exists(os.path.join(workdir, name)):
            os.remove(os.path.join(workdir, name))
    # A new session has no controlling terminal, so the closing key wait ends at once.
    done = subprocess.run([tool], cwd=workdir, input=f"in.txt f.txt r.txt {window} {passes}\n",
                          capture_output=True, text=True, start_new_session=True, timeout=120)
    if done.returncode != 1 or "Calculation complete." not in done.stdout:
        sys.exit(f"{tool} failed (status {done.returncode}) for window {window}, "
                 f"{passes} passes:\n{done.stdout}{done.stderr}")
    with open(os.path.join(workdir, "f.txt")) as f:
        numbers = np.array(f.read().split(), dtype=float).reshape(-1, 2)
    # Times come back with 8 significant digits.
    if len(numbers) != len(amplitudes) or not np.allclose(numbers[:, 0], times, rtol=1e-7):
        sys.exit(f"{tool} wrote {len(numbers)} lines for {len(amplitudes)} samples")
    return numbers[:, 1]


def closed_form(window, passes, f):
    """Transfer function of the in-place pass (reference for cross-checks only).

    One pass computes (2k+1) y[i] = y[i-k] + ... + y[i-1] + x[i] + ... + x[i+k].
    """
    k = (window - 1) // 2
    z = np.exp(2j * np.pi * np.asarray(f, dtype=float))
    numerator = sum(z**j for j in range(k + 1))
    denominator = window - sum(z ** (-j) for j in range(1, k + 1))
    return (numerator / denominator) ** passes


def moving_average(window, f):
    """Textbook centred moving average of one pass: real, so zero delay."""
    f = np.asarray(f, dtype=float)
    with np.errstate(invalid="ignore", divide="ignore"):
        h = np.sin(np.pi * f * window) / (window * np.sin(np.pi * f))
    return np.where(f == 0, 1.0, h)


def check_recursion(window, before, after):
    """Returns the worst misfit of one in-place pass from `before` to `after`, as a multiple
    of what 6-digit printing can explain: up to 1 is rounding, more is a wrong result."""
    k = (window - 1) // 2
    n = len(before)
    i = np.arange(2 * k, n - 2 * k)  # away from the edges, where the windows are cut
    left = sum(after[i - j] for j in range(1, k + 1))
    right = sum(before[i + j] for j in range(k + 1))
    scale = (sum(abs(after[i - j]) for j in range(1, k + 1))
             + sum(abs(before[i + j]) for j in range(k + 1)))
    tolerance = 2 * PRINT_RELATIVE_ERROR * scale + 1e-300  # the floor covers subnormal tails
    return float(np.max(np.abs(window * after[i] - left - right) / tolerance))


def impulse_responses(tool, workdir):
    """Runs the tool on a unit impulse for every window and 1..8 passes, and checks each pass
    against the in-place recursion applied to the tool's previous pass."""
    times = [i * 1e-3 for i in range(IMPULSE_LENGTH)]
    impulse = np.zeros(IMPULSE_LENGTH)
    impulse[IMPULSE_AT] = 1.0
    responses = {}
    worst = 0.0
    for window in WINDOWS:
        before = impulse
        for passes in range(1, max(PASSES) + 1):
            h = run_tool(tool, workdir, times, impulse, window, passes)
            ratio = check_recursion(window, before, h)
            worst = max(worst, ratio)
            if ratio > 1:
                sys.exit(f"window {window}, pass {passes} breaks the in-place recursion "
                         f"({ratio:.3g} x tolerance)")
            edge = max(np.max(np.abs(h[:100])), np.max(np.abs(h[-100:])))
            if edge > 1e-13 * np.max(h):
                sys.exit(f"window {window}, {passes} passes: response still {edge:.3g} at "
                         f"the edges; lengthen the impulse")
            if h.min() < 0:
                sys.exit(f"window {window}, {passes} passes: negative response {h.min()}")
            if abs(h.sum() - 1) > 1e-5:
                sys.exit(f"window {window}, {passes} passes: gain at 0 Hz is {h.sum()}")
            responses[window, passes] = h
            before = h
    # The smallest case written out, as a reader would check it by hand.
    y, x = responses[3, 1], impulse
    i = np.arange(2, IMPULSE_LENGTH - 2)
    w3 = np.max(np.abs(y[i] - (y[i - 1] + x[i] + x[i + 1]) / 3) / (1e-5 * np.abs(y[i]) + 1e-300))
    print(f"window 3, 1 pass: y[i] = (y[i-1] + x[i] + x[i+1]) / 3 holds "
          f"(worst {w3:.2f} x 1e-5 relative)")
    print(f"all {len(WINDOWS) * max(PASSES)} runs follow the in-place recursion "
          f"(worst {worst:.2f} x the printing tolerance)")
    return responses


def spectrum(h):
    """Frequency grid (fraction of the sample rate), magnitude and group delay in samples."""
    n = np.arange(len(h)) - IMPULSE_AT
    H = np.fft.rfft(h, FFT_SIZE)
    # Group delay = Re(DFT(n h) / DFT(h)): exact, no phase unwrapping needed.
    delay = np.real(np.fft.rfft(n * h, FFT_SIZE) / H)
    f = np.arange(len(H)) / FFT_SIZE
    return f, np.abs(H), delay


def dft_at(h, f):
    n = np.arange(len(h)) - IMPULSE_AT
    return np.sum(h * np.exp(-2j * np.pi * f * n))


def half_power_frequency(h, f, magnitude):
    """First frequency where |H| falls to 1/sqrt(2), refined by bisection on the DFT."""
    below = np.nonzero(magnitude < HALF_POWER)[0]
    if len(below) == 0:
        return None
    lo, hi = f[below[0] - 1], f[below[0]]
    nz = np.nonzero(np.abs(h) > 1e-300)[0]
    part = h[nz[0]:nz[-1] + 1]
    offset = nz[0] - IMPULSE_AT
    for _ in range(40):
        mid = (lo + hi) / 2
        value = abs(np.sum(part * np.exp(-2j * np.pi * mid * (np.arange(len(part)) + offset))))
        lo, hi = (mid, hi) if value > HALF_POWER else (lo, mid)
    return (lo + hi) / 2


def closed_form_delay(window, passes, f):
    """Group delay of the closed form, from the phase change over a small step."""
    step = 1e-6
    ratio = closed_form(window, passes, f + step) / closed_form(window, passes, f - step)
    return -np.angle(ratio) / (4 * np.pi * step)


def sine_lead(h, f):
    """How much earlier a steady sine of frequency f comes out, in samples: its phase lead
    over the angle it turns through in one sample. Not the group delay, which is how far a
    short burst of that frequency moves, and is about three times as large in the pass band."""
    return np.angle(dft_at(h, f)) / (2 * np.pi * f)


def closed_form_lead(window, passes, f):
    """The lead of sine_lead() written out, as filter_response.md gives it to users: the
    numerator of one pass has the phase k w / 2 exactly below the first null, the denominator
    window - (e^-iw + ... + e^-ikw) the phase atan(S / C), with C > 0."""
    k = (window - 1) // 2
    w = 2 * np.pi * f
    s = sum(np.sin(j * w) for j in range(1, k + 1))
    c = window - sum(np.cos(j * w) for j in range(1, k + 1))
    return passes * (k / 2 - np.arctan(s / c) / w)


def closed_form_half_power(window, passes):
    lo, hi = 0.0, 0.5
    for _ in range(60):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if abs(closed_form(window, passes, mid)) > HALF_POWER else (lo, mid)
    return (lo + hi) / 2


def save(fig, name):
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=100)
    plt.close(fig)
    # A 64-colour palette keeps the lines crisp and the file a few tens of KB; Pillow adds no
    # time or version stamp, so the same libraries give the same bytes.
    Image.open(buffer).convert("RGB").quantize(colors=64).save(
        os.path.join(DOC, name), optimize=True)
    print(f"wrote doc/{name} ({os.path.getsize(os.path.join(DOC, name)) // 1024} KB)")


def step_and_spike_picture(tool, workdir):
    dt = 1e-3
    count = 500
    times = [i * dt for i in range(count)]
    t = np.array(times)
    rng = np.random.default_rng(7)
    signal = np.where(t >= 0.15, 1.0, 0.0) + rng.normal(0.0, 0.15, count)
    signal[330] += 3.0  # a one-sample spike at 0.33 s

    fig, axes = plt.subplots(2, 1, figsize=(9, 5), sharex=True, constrained_layout=True)
    colours = {5: "tab:blue", 15: "tab:orange", 31: "tab:red"}
    for ax, passes in zip(axes, (1, 4)):
        ax.plot(t, signal, color="0.75", lw=0.8, label="input (noise, step at 0.15 s, spike)")
        for window, colour in colours.items():
            y = run_tool(tool, workdir, times, signal, window, passes)
            ax.plot(t, y, color=colour, lw=1.4, label=f"window {window}")
        ax.set_title(f"{passes} pass{'es' if passes > 1 else ''}", fontsize=10, loc="left")
        ax.set_ylabel("amplitude")
        ax.set_ylim(-0.6, 2.2)
        ax.annotate(f"spike, peak {signal[330]:.1f}", xy=(t[330], 2.2), xytext=(t[330] + 0.01, 1.9),
                    fontsize=8, color="0.35")
        ax.grid(alpha=0.3)
    axes[0].legend(loc="upper left", fontsize=8, ncol=2)
    axes[1].set_xlabel("time (s)   [1 sample = 1 ms]")
    fig.suptitle("tarnvale output: in-place mean filter, window in samples", fontsize=11)
    save(fig, "step_and_spike.png")


def reciprocal(x):
    """Period from frequency and back; matplotlib also probes 0, whose period is infinite."""
    with np.errstate(divide="ignore"):
        return 1 / np.asarray(x, dtype=float)


def frequency_picture(responses):
    """Magnitude and group delay on a logarithmic frequency axis over the cut-offs of the
    table, so each window's -3 dB point and its delay there can be read off."""
    fig, (mag_ax, delay_ax) = plt.subplots(2, 1, figsize=(11, 6.5), sharex=True,
                                           constrained_layout=True)
    f_low, f_high = 0.002, 0.5
    f_ma = np.geomspace(f_low, f_high, 4001)
    textbook = "textbook centred moving average, window 15, 1 pass"
    mag_ax.plot(f_ma, 20 * np.log10(np.maximum(np.abs(moving_average(15, f_ma)), 1e-6)),
                color="0.45", ls="--", lw=1.1, label=textbook)
    delay_ax.plot(f_ma, np.zeros_like(f_ma), color="0.45", ls="--", lw=1.1, label=textbook)
    # Windows whose k + 1 doubles from one to the next, with the fewest and most passes of the
    # table: together their cut-offs span the whole table.
    colours = {3: "tab:orange", 7: "tab:green", 15: "tab:red", 31: "tab:blue"}
    lines = {1: "-", 8: (0, (1, 1.5))}
    for window, colour in colours.items():
        for passes, ls in lines.items():
            h = responses[window, passes]
            f, magnitude, delay = spectrum(h)
            cutoff = half_power_frequency(h, f, magnitude)  # the table's own cut-off
            shown = f >= f_low
            f, magnitude, delay = f[shown], magnitude[shown], delay[shown]
            label = f"window {window}, {passes} pass{'es' if passes > 1 else ''}"
            mag_ax.plot(f, 20 * np.log10(magnitude), color=colour, ls=ls, lw=1.5, label=label)
            # Near a null the phase jumps and 6-digit rounding swamps the delay; below -40 dB
            # a delay matters little anyway, so leave it out there.
            delay_ax.plot(f, np.where(magnitude > DELAY_SHOWN_ABOVE, delay, np.nan),
                          color=colour, ls=ls, lw=1.5)
            mag_ax.plot(cutoff, -3, "o", color=colour, ms=6, mec="white", mew=0.7)
            delay_ax.plot(cutoff, np.interp(cutoff, f, delay), "o", color=colour, ms=6,
                          mec="white", mew=0.7)
    mag_ax.plot([], [], "o", color="0.3", ms=6, label="-3 dB point (cut-off)")
    mag_ax.axhline(-3, color="0.35", lw=0.9)
    mag_ax.text(f_high, -3, "-3 dB ", ha="right", va="bottom", fontsize=8, color="0.3")
    mag_ax.set_ylim(-60, 3)
    mag_ax.set_yticks(range(-60, 1, 10))
    mag_ax.set_ylabel("magnitude (dB)")
    mag_ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8, frameon=False)
    delay_ax.set_ylim(-16, 0.5)
    delay_ax.set_ylabel("group delay (samples)\n< 0: output leads")
    delay_ax.set_title("group delay where the magnitude is above -40 dB; past their cut-off "
                       "the 8-pass curves fall below the panel", fontsize=9, loc="left")
    delay_ax.set_xlabel("frequency / sample rate (logarithmic)")
    delay_ax.set_xscale("log")
    delay_ax.set_xlim(f_low, f_high)
    ticks = [0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5]
    delay_ax.xaxis.set_major_locator(ticker.FixedLocator(ticks))
    delay_ax.xaxis.set_major_formatter(ticker.FormatStrFormatter("%g"))
    delay_ax.xaxis.set_minor_formatter(ticker.NullFormatter())
    # A period in samples is what one sees in the data.
    period_ax = mag_ax.secondary_xaxis("top", functions=(reciprocal, reciprocal))
    period_ax.xaxis.set_major_locator(ticker.FixedLocator([1 / t for t in ticks]))
    period_ax.xaxis.set_major_formatter(ticker.FormatStrFormatter("%g"))
    period_ax.xaxis.set_minor_locator(ticker.NullLocator())
    period_ax.set_xlabel("period (samples)", fontsize=9)
    for ax in (mag_ax, delay_ax):
        ax.grid(alpha=0.3)
        ax.grid(which="minor", axis="x", alpha=0.12)
    fig.suptitle("What the in-place filter does to each frequency "
                 "(measured from tarnvale's impulse response)", fontsize=11)
    save(fig, "frequency_response.png")


def impulse_picture(responses):
    fig, ax = plt.subplots(figsize=(9, 5), constrained_layout=True)
    n = np.arange(IMPULSE_LENGTH) - IMPULSE_AT
    shown = (n >= -15) & (n <= 30)
    ax.bar(np.arange(-2, 3), np.full(5, 0.2), width=0.9, color="0.85",
           label="textbook centred moving average, window 5")
    for passes, colour, marker in ((1, "tab:blue", "o"), (4, "tab:green", "s")):
        h = responses[5, passes]
        mean = np.sum(n * h)
        ax.plot(n[shown], h[shown], color=colour, marker=marker, ms=4, lw=1.2,
                label=f"tarnvale window 5, {passes} pass{'es' if passes > 1 else ''} "
                      f"(centre of mass {mean:+.2f} samples)")
    ax.axvline(0, color="0.5", lw=0.8)
    ax.set_xlabel("sample index relative to the impulse")
    ax.set_ylabel("output for a unit impulse")
    ax.set_title("Impulse response: the in-place filter reaches k samples ahead per pass "
                 "and trails off behind", fontsize=11)
    ax.legend(fontsize=9)
    ax.grid(alpha=0.3)
    save(fig, "impulse_response.png")


def step_midpoint_shift(h):
    """How far the filter moves the half-way point of a step, in samples (< 0: earlier).

    The response to a step is the running sum of the impulse response. A step from 0 to 1
    between samples -1 and 0 passes 1/2 at -0.5; the filtered one where the running sum does.
    """
    n = np.arange(len(h)) - IMPULSE_AT
    rising = np.cumsum(h)
    i = np.nonzero(rising >= 0.5)[0][0]
    crossing = n[i - 1] + (0.5 - rising[i - 1]) / (rising[i] - rising[i - 1])
    return crossing + 0.5


def fmt(value):
    return np.format_float_positional(value, precision=4, unique=False, fractional=False,
                                      trim="k")


ABOVE_CUTOFF = (1.5, 2.0)  # multiples of the cut-off whose attenuation the table gives


def table(responses):
    step_shift, lead, worst_lead, above, worst_above = {}, {}, 0.0, {}, 0.0
    cutoff, shift, deviation, worst_db, worst_band_delay, worst_delay = {}, {}, 0.0, 0.0, 0.0, 0.0
    for window in WINDOWS:
        for passes in PASSES:
            h = responses[window, passes]
            f, magnitude, delay = spectrum(h)
            fc = half_power_frequency(h, f, magnitude)
            cutoff[window, passes] = fc
            band = f <= fc
            shift[window, passes] = delay[band][np.argmax(np.abs(delay[band]))]
            step_shift[window, passes] = step_midpoint_shift(h)
            lead[window, passes] = sine_lead(h, fc)
            for times in ABOVE_CUTOFF:
                gain = abs(dft_at(h, times * fc))
                above[window, passes, times] = 20 * np.log10(gain)
                exact_gain = abs(closed_form(window, passes, times * fc))
                worst_above = max(worst_above, abs(20 * np.log10(gain / exact_gain)))
            # Cross-check: the tool's 6-digit numbers against the closed form.
            for at in (fc / 4, fc / 2, fc):
                worst_lead = max(worst_lead, abs(sine_lead(h, at)
                                                 - closed_form_lead(window, passes, at)))
            deviation = max(deviation, abs(fc - closed_form_half_power(window, passes)))
            exact = np.abs(closed_form(window, passes, f))
            band = exact > 1e-3  # above -60 dB
            worst_db = max(worst_db, float(np.max(np.abs(
                20 * np.log10(magnitude[band] / exact[band])))))
            shown = exact > DELAY_SHOWN_ABOVE
            error = np.abs(delay - closed_form_delay(window, passes, f))
            worst_delay = max(worst_delay, float(np.max(error[shown])))
            worst_band_delay = max(worst_band_delay, float(np.max(error[f <= fc])))
    if deviation > 1e-6:
        sys.exit(f"-3 dB frequencies differ from the closed form by {deviation:.3g}")
    print(f"-3 dB frequencies agree with the closed form within {deviation:.1e}; "
          f"magnitude within {worst_db:.1e} dB down to -60 dB; group delay within "
          f"{worst_band_delay:.1e} samples in the pass band, {worst_delay:.1e} above -40 dB")
    if worst_lead > 1e-3:
        sys.exit(f"the lead of a sine differs from its formula by {worst_lead:.3g} samples")
    print(f"the lead of a sine agrees with its formula within {worst_lead:.1e} samples")
    if worst_above > 1e-2:
        sys.exit(f"the attenuation above the cut-off differs from the closed form by "
                 f"{worst_above:.3g} dB")
    print(f"the attenuation above the cut-off agrees with the closed form within "
          f"{worst_above:.1e} dB")

    lines = [
        # A comment, so that the copy in a package, which holds no script, does not show it.
        "<!-- Generated by doc/make_pictures.py; do not edit by hand. -->",
        "# Cut-off, lead and delay of the in-place mean filter",
        "",
        "Measured from the tool's own output (the filtered series of a unit impulse in",
        f"{IMPULSE_LENGTH} samples).",
        "",
        "## Cut-off: frequency where the magnitude falls to -3 dB (half power)",
        "",
        "As a fraction of the sample rate: multiply by the sample rate (1 / time step) to get Hz.",
        "The last column is the textbook centred moving average of the same window, for",
        "comparison; the tool does not compute it.",
        "",
        "| window | 1 pass | 2 passes | 4 passes | 8 passes | textbook, 1 pass |",
        "|---:|---:|---:|---:|---:|---:|",
    ]
    for window in WINDOWS:
        lo, hi = 0.0, 1.0 / window  # the textbook average's first null
        for _ in range(60):
            mid = (lo + hi) / 2
            lo, hi = (mid, hi) if moving_average(window, mid) > HALF_POWER else (lo, mid)
        row = [fmt(cutoff[window, p]) for p in PASSES] + [fmt(lo)]
        lines.append(f"| {window} | " + " | ".join(row) + " |")
    example = (3, 8)
    example_cutoff = cutoff[example] * 1000
    lines += [
        "",
        "Window 1 leaves the signal unchanged: no cut-off, no delay.",
        "",
        "## Attenuation above the cut-off (dB)",
        "",
        "What a frequency above the cut-off keeps of its magnitude, at 1.5 and 2 times the",
        "-3 dB frequency of the same window and passes: how steeply the filter falls off past",
        f"its cut-off. At a sample rate of 1 kHz, window {example[0]} with {example[1]} passes is "
        f"at -3 dB at {example_cutoff:.1f} Hz;",
        f"{1.5 * example_cutoff:.1f} Hz keeps {above[example + (1.5,)]:.1f} dB and "
        f"{2 * example_cutoff:.1f} Hz {above[example + (2.0,)]:.1f} dB.",
        "",
        "| window | 1 pass, 1.5x | 1 pass, 2x | 2 passes, 1.5x | 2 passes, 2x "
        "| 4 passes, 1.5x | 4 passes, 2x | 8 passes, 1.5x | 8 passes, 2x |",
        "|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for window in WINDOWS:
        row = [f"{above[window, p, times]:.1f}" for p in PASSES for times in ABOVE_CUTOFF]
        lines.append(f"| {window} | " + " | ".join(row) + " |")
    lines += [
        "",
        "## Lead of a sine at the cut-off (samples)",
        "",
        "How many samples earlier a steady sine at the -3 dB frequency comes out: its peaks and",
        "zero crossings move by this much (its phase lead, in samples). This is the figure for",
        "lining a sine component up against other signals, and the largest in the pass band:",
        "below the cut-off the lead shrinks about as the square of the frequency, to a quarter",
        "to a third of it at half the cut-off, and it is 0 at 0 Hz. For a sine of frequency f",
        "(as a fraction of the sample rate) below the first null at 1 / (k + 1), with",
        "k = (window - 1) / 2 and w = 2 pi f:",
        "",
        "    lead = passes * (k / 2 - atan(S / C) / w) samples, where",
        "    S = sin(w) + sin(2 w) + ... + sin(k w) and",
        "    C = window - (cos(w) + cos(2 w) + ... + cos(k w))",
        "",
        "| window | 1 pass | 2 passes | 4 passes | 8 passes |",
        "|---:|---:|---:|---:|---:|",
    ]
    for window in WINDOWS:
        row = [f"{lead[window, p]:.2f}" for p in PASSES]
        lines.append(f"| {window} | " + " | ".join(row) + " |")
    lines += [
        "",
        "## Largest group delay in the pass band (samples)",
        "",
        "The group delay of largest size between 0 and the -3 dB frequency: how far a short",
        "burst of that frequency (its envelope) moves. A steady sine moves less: by the lead",
        "above, a third to two fifths as much. Negative means the burst comes out *earlier* than",
        "in the input. At 0 Hz the delay is exactly 0: a slow trend is not moved. The textbook",
        "centred moving average shifts nothing.",
        "",
        "| window | 1 pass | 2 passes | 4 passes | 8 passes |",
        "|---:|---:|---:|---:|---:|",
    ]
    for window in WINDOWS:
        row = [f"{shift[window, p]:+.2f}" for p in PASSES]
        lines.append(f"| {window} | " + " | ".join(row) + " |")
    lines += [
        "",
        "## Shift of a step's half-way point (samples)",
        "",
        "Where the filtered step passes half its height, against the unfiltered one (linear",
        "interpolation between samples). Negative means earlier: the filter looks ahead k samples",
        "per pass but trails off behind, so the middle of a step comes earlier although a slow",
        "trend does not.",
        "",
        "| window | 1 pass | 2 passes | 4 passes | 8 passes |",
        "|---:|---:|---:|---:|---:|",
    ]
    for window in WINDOWS:
        row = [f"{step_shift[window, p]:+.2f}" for p in PASSES]
        lines.append(f"| {window} | " + " | ".join(row) + " |")
    lines += [
        "",
        "## How far to trust these numbers",
        "",
        "The tool prints 6 significant digits, so each sample of the impulse response carries a",
        "relative error of at most 5e-6. The response is never negative and adds up to 1, so no",
        "point of the spectrum is off by more than 5e-6 in absolute terms (-106 dB, far below",
        "anything plotted); near -3 dB that is a relative error below 1e-5, or 0.0001 dB, so the",
        "cut-offs above are good to the last digit shown. Measured in this run against the",
        "closed-form response of the in-place pass:",
        "",
        f"- -3 dB frequencies: within {deviation:.0e} of the sample rate;",
        f"- magnitude down to -60 dB: within {worst_db:.0e} dB, and at 1.5 and 2 times the "
        f"cut-off within {worst_above:.0e} dB;",
        f"- lead of a sine: within {worst_lead:.0e} samples of the formula above, at the cut-off,",
        "  at half and at a quarter of it;",
        f"- group delay: within {worst_band_delay:.0e} samples in the pass band, and within",
        f"  {worst_delay:.0e} samples wherever the magnitude is above -40 dB. Closer to a null",
        "  the rounding swamps the delay, so the picture leaves it out there.",
        "",
        "Very small values are printed with 6 digits of their own, so the tail of the response",
        "keeps its precision until it sinks below about 1e-308, where doubles themselves lose",
        "digits; by then it no longer matters.",
        "",
    ]
    with open(os.path.join(DOC, "filter_response.md"), "w") as f:
        f.write("\n".join(lines))
    print("wrote doc/filter_response.md")


def main():
    tool = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                           else os.path.join(REPO, "build", "release", "tarnvale"))
    if not os.access(tool, os.X_OK):
        sys.exit(f"no tool at {tool}: build it first, or give its path")
    with tempfile.TemporaryDirectory() as workdir:
        responses = impulse_responses(tool, workdir)
        step_and_spike_picture(tool, workdir)
    frequency_picture(responses)
    impulse_picture(responses)
    table(responses)


if __name__ == "__main__":
    main()
