#pragma once

#include <cstdint>

// What the filter tells those who follow it, kept apart from the filter so
// that its listeners (the writer, the progress line) need not see it.

// Told of each sample, in ascending order, as soon as it holds its final
// value, so that writing it out can overlap the filter's chains of
// additions instead of waiting for the whole array. `context` is handed
// back unchanged: the writer's own state.
struct SampleFinished {
  void (*notify)(void* context, std::int32_t i);
  void* context;
};
inline constexpr SampleFinished NOBODY_TOLD = {nullptr, nullptr};

// Tells `finished`, when given, that sample i holds its final value.
inline void tell_finished(SampleFinished finished, std::int32_t i) {
  if (finished.notify) finished.notify(finished.context, i);
}

// Told after every sweep over the array how many of the passes are done,
// so that a long run can show how far it has come.
struct PassesDone {
  void (*notify)(void* context, std::int32_t done, std::int32_t total);
  void* context;
};
inline constexpr PassesDone NOBODY_WATCHING = {nullptr, nullptr};
