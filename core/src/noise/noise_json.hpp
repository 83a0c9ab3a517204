#pragma once
// The JSON form of noise models: {"kind":{"Gaussian":{"mean":0.0,"std_dev":1.0}}}, a model
// object around a one-member kind object around the parameters, mixtures holding complete
// model objects as their components. The reader also takes the records in array form, members
// in any order and unknown members, and builds every model through the checked constructors,
// so no text yields a model that a factory would refuse.
#include <string>
#include <string_view>

#include "noise/noise_model.hpp"
#include "util/json_reader.hpp"
#include "util/outcome.hpp"

namespace tolvar {

// Appends the compact JSON text of `model` to `out`. Refuses, leaving `out` as it was, a model
// that would open more JSON arrays and objects at once than the reader takes, so that whatever
// is written reads back.
JsonStatus write_noise_json(const NoiseModel& model, std::string& out);

// Reads one model from `text`, which may be surrounded by JSON whitespace only. Errors carry
// the line and column they were found at, except a refusal of the outermost model's checks.
JsonResult<NoiseModel> read_noise_json(std::string_view text);

// Reads the model stored in the regular file at `path`. A failure comes as its full message:
// "could not read {path}: {cause}" or "invalid noise model JSON in {path}: {error}".
Outcome<NoiseModel, std::string> read_noise_json_file(std::string_view path);

}  // namespace tolvar
