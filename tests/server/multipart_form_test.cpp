/*
 * Checks the multipart/form-data reader. multipartBoundary takes the boundary parameter out of a
 * Content-Type value, quoted or unquoted. readMultipartForm parses a body with a given boundary
 * and field limit into Form::fields and returns FormRead::Ok, Malformed or TooManyFields. The
 * table cases fix which body shapes are read and which are refused.
 */
#include "multipart_form.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmaro::test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

TEST(MultipartForm, BoundaryComesFromTheType) {
  EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=abc"), "abc");
  // Quotes are removed and the space inside them is kept.
  EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=\"a b\""), "a b");
  EXPECT_EQ(multipartBoundary("multipart/form-data"), std::nullopt);
  // An empty quoted boundary counts as no boundary at all.
  EXPECT_EQ(multipartBoundary("multipart/form-data; boundary=\"\""), std::nullopt);
}

// What the player, the test client and the load bench send is read field by
// field; what the HTTP library refused stays refused.
TEST(MultipartForm, ReadsWhatTheLibraryReadAndRefusesTheRest) {
  const std::string part = "--b\r\nContent-Disposition: form-data; name=\"uid\"\r\n\r\n";
  struct Case {
    const char* what;
    std::string body;
    FormRead outcome;
    Fields fields;
  };
  // For Ok cases the expected fields are listed in body order; for Malformed cases the fields are
  // not checked. In the file case the value keeps its inner CRLF, loses only the CRLF before the
  // next delimiter, and the epilogue after the closing delimiter is ignored. With a quote inside
  // the name, the name runs from the first quote to the last one on the line.
  const Case cases[] = {
      {"two fields",
       part + "u1\r\n--b\r\nContent-Disposition: form-data; name=\"sign\"\r\n\r\ns=\r\n--b--\r\n",
       FormRead::Ok,
       {{"uid", "u1"}, {"sign", "s="}}},
      {"empty value, any case and spacing",
       "--b\r\ncontent-disposition:FORM-DATA;name=\"a\"  \r\n\r\n\r\n--b--\r\n",
       FormRead::Ok,
       {{"a", ""}}},
      {"a file part with its type",
       "--b\r\nContent-Disposition: form-data; name=\"content\"; filename=\"x.m3u\"\r\n"
       "Content-Type: application/octet-stream\r\n\r\n#EXTM3U\r\nline\r\n--b--\r\nepilogue",
       FormRead::Ok,
       {{"content", "#EXTM3U\r\nline"}}},
      {"a preamble", "ignored\r\n" + part + "u\r\n--b--\r\n", FormRead::Ok, {{"uid", "u"}}},
      {"a quote inside the name",
       "--b\r\nContent-Disposition: form-data; name=\"a\"b\"\r\n\r\nv\r\n--b--\r\n",
       FormRead::Ok,
       {{"a\"b", "v"}}},
      {"no closing delimiter", part + "u1", FormRead::Malformed, {}},
      {"closing delimiter without its line end", part + "u1\r\n--b--", FormRead::Malformed, {}},
      {"no first boundary",
       "Content-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--b--\r\n",
       FormRead::Malformed,
       {}},
      {"another boundary",
       "--c\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--c--\r\n",
       FormRead::Malformed,
       {}},
      {"an unknown part header",
       "--b\r\nContent-Disposition: form-data; name=\"a\"\r\nX-Extra: 1\r\n\r\nv\r\n--b--\r\n",
       FormRead::Malformed,
       {}},
      {"not form-data",
       "--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nv\r\n--b--\r\n",
       FormRead::Malformed,
       {}},
      {"unquoted name",
       "--b\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--b--\r\n",
       FormRead::Malformed,
       {}},
      {"a header line over 4 KiB (a name of quotes)",
       "--b\r\nContent-Disposition: form-data; name=\"" + std::string(5000, '"') +
           "\r\n\r\nv\r\n--b--\r\n",
       FormRead::Malformed,
       {}},
      {"headers without their end",
       "--b\r\nContent-Disposition: form-data; name=\"a\"",
       FormRead::Malformed,
       {}},
  };
  for (const Case& c : cases) {
    Form form;
    // A limit of 64 fields is far above what any case holds, so only the body's shape decides the
    // outcome.
    EXPECT_EQ(readMultipartForm(c.body, "b", 64, form), c.outcome) << c.what;
    if (c.outcome == FormRead::Ok) {
      EXPECT_EQ(form.fields, c.fields) << c.what;
    }
  }
}

TEST(MultipartForm, StopsAtTheFieldLimit) {
  std::string body;
  for (int i = 0; i < 3; ++i)
    body += "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n";
  body += "--b--\r\n";
  Form form;
  // Three fields with a limit of 2 stop with TooManyFields, while a limit of 3 reads all three, so
  // the limit includes its own value.
  EXPECT_EQ(readMultipartForm(body, "b", 2, form), FormRead::TooManyFields);
  Form enough;
  EXPECT_EQ(readMultipartForm(body, "b", 3, enough), FormRead::Ok);
  EXPECT_EQ(enough.fields.size(), 3u);
}

}  // namespace
}  // namespace velmaro::test
