#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmaro {

// A multipart form's text fields in the order they arrived.
struct Form {
  std::vector<std::pair<std::string, std::string>> fields;

  const std::string* find(std::string_view name) const {
    for (const auto& [n, v] : fields) {
      if (n == name) return &v;
    }
    return nullptr;
  }
  // The first name that occurs twice, or empty.
  std::string duplicate() const;
};

}  // namespace velmaro
