#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "form.h"

namespace velmaro {

// The API's multipart/form-data bodies, read in one pass over the whole body.
// It accepts what the HTTP library's own reader accepts (parts with a
// Content-Disposition of form-data and a name, an optional filename and
// Content-Type; a closing delimiter followed by CRLF), which matched each
// part's header against a case-insensitive std::regex: the larger part of a
// small request's time.

// The boundary named in a "multipart/form-data; boundary=..." type, unquoted.
std::optional<std::string> multipartBoundary(std::string_view contentType);

enum class FormRead { Ok, Malformed, TooManyFields };

// Appends the body's parts to `form` as (name, content) in order.
FormRead readMultipartForm(std::string_view body, std::string_view boundary, size_t maxFields,
                           Form& form);

}  // namespace velmaro
