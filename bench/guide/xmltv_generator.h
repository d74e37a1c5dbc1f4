#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmaro::bench {

// An XMLTV guide of channels x programmes: channel i has the id "ch<i>.tv",
// the display names "Channel <i>" and "C<i>", and an icon; its programmes
// "Show <i>-<j>" follow each other from start (UTC seconds) for minutes
// each, written in the +0100 offset, each with a description of
// descriptionBytes.
struct XmltvShape {
  int channels = 10;
  int programmes = 10;
  int64_t start = 0;
  int minutes = 30;
  int descriptionBytes = 100;
};

// Handed out in pieces of about 64 KiB, so a 100 MB guide never sits in memory.
void writeXmltv(const XmltvShape& shape, const std::function<void(std::string_view)>& sink);
std::string makeXmltv(const XmltvShape& shape);

// text as one gzip member.
std::string gzipped(std::string_view text);
// text as one xz stream.
std::string xzCompressed(std::string_view text);

}  // namespace velmaro::bench
