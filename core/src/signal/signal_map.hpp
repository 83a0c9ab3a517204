#pragma once
#include <map>
#include <string>
#include <vector>

namespace tolvar {

// Signals by name. std::string compares its bytes as unsigned values, a prefix first, which is
// the name order every listing follows; std::less<> lets lookups take a string_view.
using SignalMap = std::map<std::string, std::vector<double>, std::less<>>;

}  // namespace tolvar
