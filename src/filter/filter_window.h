#pragma once

// The largest half-window the filter takes: windows of up to 31 samples.
// Apart from mean_filter.h so that the lane kernel, which mean_filter
// calls, takes it without including the unit that calls it.
inline constexpr int LARGEST_K = 15;
