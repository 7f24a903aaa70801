#include "batch_plan.h"

#include <cstring>

#include "platform.h"
#include "program_arguments.h"

namespace {

std::string folder_of(const std::string& name) {
  return name.substr(0, folder_part_length(name.c_str()));
}

std::string leaf_of(const std::string& name) {
  return name.substr(folder_part_length(name.c_str()));
}

bool ends_with_name(const std::string& name, const char* suffix) {
  const std::size_t length = std::strlen(suffix);
  return name.size() >= length &&
         same_name(std::string_view(name).substr(name.size() - length), suffix);
}

// Where a name leads, as far as can be told before anything is made: the
// folder it is in, by identity where that folder exists, and its name there.
// Two names whose folders are the same folder and whose names the system
// takes as one lead to one file, whatever links or spellings lie between.
struct Place {
  std::string name;  // as given or made
  FileInfo folder;   // the folder's identity, where it exists
  std::string leaf;  // the name in the folder
  FileInfo file;     // the file itself, where it exists
};

Place place_of(const std::string& name) {
  const std::string folder = folder_of(name);
  return {name, file_info(folder.empty() ? "." : folder.c_str()), leaf_of(name),
          file_info(name.c_str())};
}

bool same_place(const Place& a, const Place& b) {
  if (same_file(a.file, b.file)) return true;
  if (a.folder.exists && b.folder.exists)
    return same_file(a.folder, b.folder) && same_name(a.leaf, b.leaf);
  return same_name(a.name, b.name);
}

// The inputs that will be read, and every result that will be written,
// each with the input it belongs to.
struct Written {
  Place place;
  const InputJob* job;
};

std::string refuse_clashes(const std::vector<InputJob>& jobs) {
  std::vector<Place> inputs;
  std::vector<Written> results;
  for (const InputJob& job : jobs) {
    if (job.skipped) continue;
    if (job.input != "-") inputs.push_back(place_of(job.input));
    results.push_back({place_of(job.filtered), &job});
    results.push_back({place_of(job.residual), &job});
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Written& result = results[i];
    for (const Place& input : inputs)
      if (same_place(result.place, input))
        return "The result " + result.place.name + " of " + result.job->input +
               " is an input too, and would be replaced: name the results apart.";
    for (std::size_t j = 0; j < i; ++j) {
      const Written& earlier = results[j];
      if (!same_place(result.place, earlier.place)) continue;
      if (earlier.job == result.job)
        return "Both results of " + result.job->input + " would be " + result.place.name +
               ": name them apart.";
      return earlier.job->input + " and " + result.job->input + " would both write " +
             result.place.name +
             ": rename one, or name their results with --filtered and"
             " --residual in runs of their own.";
    }
  }
  return "";
}

}  // namespace

std::string result_name(const std::string& input, const std::string& output_folder,
                        const char* suffix) {
  const std::size_t leaf_start = folder_part_length(input.c_str());
  const std::size_t dot = input.rfind('.');
  // A dot that begins the name (".data") starts no extension.
  const bool has_extension = dot != std::string::npos && dot > leaf_start;
  std::string stem = has_extension ? input.substr(0, dot) : input;
  if (!output_folder.empty()) {
    stem = stem.substr(leaf_start);
    const bool ends_in_separator =
        folder_part_length((output_folder + "x").c_str()) == output_folder.size();
    return output_folder + (ends_in_separator ? "" : "/") + stem + suffix;
  }
  return stem + suffix;
}

bool named_as_result(const std::string& input) {
  return ends_with_name(input, FILTERED_SUFFIX) || ends_with_name(input, RESIDUAL_SUFFIX);
}

BatchPlan plan_batch(const CommandLine& command) {
  BatchPlan plan;
  const bool several = command.inputs.size() > 1;
  for (const std::string& input : command.inputs) {
    InputJob job;
    job.input = input;
    job.filtered = command.filtered_name.empty()
                       ? result_name(input, command.output_folder, FILTERED_SUFFIX)
                       : command.filtered_name;
    job.residual = command.residual_name.empty()
                       ? result_name(input, command.output_folder, RESIDUAL_SUFFIX)
                       : command.residual_name;
    job.skipped = several && named_as_result(input);
    plan.jobs.push_back(job);
  }
  if (!command.output_folder.empty() &&
      file_info(command.output_folder.c_str()).kind != FileKind::folder) {
    plan.refusal = "The output folder " + command.output_folder + " is not a folder that exists.";
    return plan;
  }
  plan.refusal = refuse_clashes(plan.jobs);
  return plan;
}
