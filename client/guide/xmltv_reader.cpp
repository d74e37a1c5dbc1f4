#include "guide/xmltv_reader.h"

#include <expat.h>
#include <iconv.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace velmaro {
namespace {

constexpr size_t kInflateChunk = size_t{1} << 16;
constexpr size_t kMaxDeclarationBytes = 1024;
constexpr int kMaxCategories = 8;
constexpr size_t kMaxCategoryBytes = 128;
constexpr qsizetype kFaultsKept = 10;
constexpr int kMaxDepth = 64;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kRoot = "<tv>";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// text cut to at most maxBytes of UTF-8 at a character boundary.
std::string_view cutToUtf8Bytes(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

const char* attribute(const char** attributes, const char* name) {
  for (; attributes[0]; attributes += 2) {
    if (std::strcmp(attributes[0], name) == 0) return attributes[1];
  }
  return nullptr;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The iconv name of a declared encoding; empty when expat reads it as it is.
std::string iconvName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  if (name.empty() || name == "UTF-8" || name == "UTF8" || name == "US-ASCII" || name == "ASCII") {
    return {};
  }
  // Guides labelled GB2312 or GBK routinely use characters only their
  // supersets have; GB18030 holds them all.
  if (name == "GB2312" || name == "GBK" || name == "CP936" || name == "X-GBK" || name == "EUC-CN" ||
      name == "GB18030") {
    return "GB18030";
  }
  if (name == "BIG5" || name == "BIG-5" || name == "X-BIG5") return "BIG5-HKSCS";
  return name;
}

// xmltv_ns "season.episode.part", each counted from 0 and each optionally
// "n/total", as a viewer reads it: "S1 E5".
std::string episodeFromXmltvNs(std::string_view text) {
  std::string out;
  static constexpr std::array<const char*, 3> kLabels{"S", "E", "P"};
  for (const char* label : kLabels) {
    const size_t dot = text.find('.');
    const std::string_view field = trimmed(text.substr(0, std::min(dot, text.find('/'))));
    if (!field.empty() && field.size() <= 6 &&
        std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      if (!out.empty()) out += ' ';
      out += label + std::to_string(std::stol(std::string(field)) + 1);
    }
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

// The bytes as downloaded turned into the document's UTF-8.
struct XmltvReader::Input {
  enum class Compression { Unknown, None, Gzip, Xz };
  Compression compression = Compression::Unknown;
  std::string head;  // first bytes, until the compression is known
  z_stream gzip{};
  bool gzipOpen = false;
  bool gzipEnded = false;
  lzma_stream xz = LZMA_STREAM_INIT;
  bool xzOpen = false;
  std::array<char, kInflateChunk> out{};

  bool encodingKnown = false;
  std::string declaration;  // the document's first bytes, until the encoding is known
  iconv_t converter{};
  bool converting = false;  // converter is open
  std::string carry;        // an incomplete character at the end of the last piece
  std::string converted;

  ~Input() {
    if (gzipOpen) inflateEnd(&gzip);
    if (xzOpen) lzma_end(&xz);
    if (converting) iconv_close(converter);
  }
};

// Expat and what it takes to step over a fault: after one, the bytes are
// searched for the next element the reader can start again at, and a new
// parser reads on from there inside a <tv> of its own.
struct XmltvReader::Parser {
  XML_Parser expat = nullptr;
  qint64 fed = 0;         // bytes handed to this expat, kRoot included after a fault
  qint64 lineBase = 1;    // the document's line of this expat's first line
  qint64 columnBase = 0;  // and the column its first byte sits at
  bool resynchronising = false;
  bool ignoreRest = false;
  bool inDocumentType = false;
  bool atFault = false;  // the search has not moved from the fault yet
  std::string tail;      // the end of the last piece while searching
  qint64 line = 1;       // where the search is
  qint64 column = 0;

  ~Parser() {
    if (expat) XML_ParserFree(expat);
  }
  qint64 documentLine() const { return lineBase + XML_GetCurrentLineNumber(expat) - 1; }
  qint64 documentColumn() const {
    const qint64 column = XML_GetCurrentColumnNumber(expat);
    return 1 + (XML_GetCurrentLineNumber(expat) == 1 ? column + columnBase : column);
  }

  static void onStart(void* reader, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmltvReader*>(reader)->startElement(name, attributes);
  }
  static void onEnd(void* reader, const XML_Char* name) {
    static_cast<XmltvReader*>(reader)->endElement(name);
  }
  static void onText(void* reader, const XML_Char* data, int size) {
    static_cast<XmltvReader*>(reader)->text(data, size);
  }
  static void onEntity(void* reader, const XML_Char* name, int parameter, const XML_Char*, int,
                       const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<XmltvReader*>(reader)->declaresEntity(name, parameter != 0);
  }
  // A parameter entity reference in the document type, declared or not, is
  // refused; expat would otherwise skip an undeclared one without a word.
  static void onStartDoctype(void* reader, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<XmltvReader*>(reader)->parser_->inDocumentType = true;
  }
  static void onEndDoctype(void* reader) {
    static_cast<XmltvReader*>(reader)->parser_->inDocumentType = false;
  }
  static void onOther(void* reader, const XML_Char* data, int size) {
    auto* self = static_cast<XmltvReader*>(reader);
    if (self->parser_->inDocumentType && size > 1 && data[0] == '%') {
      self->declaresEntity(std::string(data + 1, size_t(size) - 1).c_str(), true);
    }
  }
  static void onSkippedEntity(void* reader, const XML_Char* name, int parameter) {
    // A general entity the external document type might have declared: the
    // text goes on without it. A parameter entity is refused like a declared one.
    if (parameter) static_cast<XmltvReader*>(reader)->declaresEntity(name, true);
  }
};

XmltvReader::XmltvReader(XmltvSink& sink, qint64 windowStart, qint64 windowEnd, Limits limits)
    : sink_(sink),
      windowStart_(windowStart),
      windowEnd_(windowEnd),
      limits_(limits),
      input_(std::make_unique<Input>()),
      parser_(std::make_unique<Parser>()) {}

XmltvReader::XmltvReader(XmltvSink& sink, qint64 windowStart, qint64 windowEnd)
    : XmltvReader(sink, windowStart, windowEnd, Limits{}) {}

XmltvReader::~XmltvReader() = default;

QString XmltvReader::describe(Status status) {
  switch (status) {
    case Status::Reading:
      return QStringLiteral("still reading");
    case Status::Done:
      return QStringLiteral("complete");
    case Status::NotXmltv:
      return QStringLiteral("not an XMLTV document");
    case Status::Truncated:
      return QStringLiteral("truncated");
    case Status::DocumentType:
      return QStringLiteral("declares entities in its document type (refused)");
    case Status::TooLarge:
      return QStringLiteral("expands beyond the size limits");
    case Status::BadGzip:
      return QStringLiteral("broken gzip or xz data");
  }
  return {};
}

bool XmltvReader::fail(Status status, const QString& error) {
  if (status_ != Status::Reading) return false;
  status_ = status;
  error_ = error.isEmpty() ? describe(status) : describe(status) + QStringLiteral(": ") + error;
  return false;
}

bool XmltvReader::failAt(Status status, qint64 line, qint64 column, const QString& error) {
  if (status_ != Status::Reading) return false;
  failedAt_ = {line, column, error};
  return fail(status, QStringLiteral("%1 at line %2, column %3").arg(error).arg(line).arg(column));
}

bool XmltvReader::feed(std::string_view bytes) {
  if (status_ != Status::Reading) return false;
  if (bytes.empty()) return true;
  downloaded_ += static_cast<qint64>(bytes.size());
  return inflate(bytes, false);
}

bool XmltvReader::inflate(std::string_view bytes, bool last) {
  Input& in = *input_;
  if (in.compression == Input::Compression::Unknown) {
    // By the magic bytes, however the first pieces are cut: servers label
    // compressed guides every way, or not at all.
    static constexpr std::string_view kGzip("\x1F\x8B", 2);
    static constexpr std::string_view kXz("\xFD\x37\x7A\x58\x5A\x00", 6);
    in.head.append(bytes);
    const std::string_view head = in.head;
    const auto mayBe = [&](std::string_view magic) {
      return head.substr(0, magic.size()) == magic.substr(0, head.size());
    };
    if (!last && head.size() < kXz.size() && (mayBe(kGzip) || mayBe(kXz))) return true;
    if (startsWith(head, kGzip)) {
      in.compression = Input::Compression::Gzip;
      if (inflateInit2(&in.gzip, 16 + MAX_WBITS) != Z_OK) return fail(Status::BadGzip);
      in.gzipOpen = true;
    } else if (startsWith(head, kXz)) {
      in.compression = Input::Compression::Xz;
      if (lzma_stream_decoder(&in.xz, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
        return fail(Status::BadGzip);
      }
      in.xzOpen = true;
    } else {
      in.compression = Input::Compression::None;
    }
    const std::string first = std::move(in.head);
    in.head.clear();
    if (!first.empty() || last) return inflate(first, last);
    return true;
  }
  switch (in.compression) {
    case Input::Compression::None:
      return bytes.empty() || feedDocument(bytes.data(), bytes.size());
    case Input::Compression::Gzip: {
      z_stream& z = in.gzip;
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      z.avail_in = static_cast<uInt>(bytes.size());
      while (z.avail_in > 0 || (last && !in.gzipEnded)) {
        z.next_out = reinterpret_cast<Bytef*>(in.out.data());
        z.avail_out = static_cast<uInt>(in.out.size());
        const int result = ::inflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
          return fail(Status::BadGzip, QString::fromLatin1(z.msg ? z.msg : ""));
        }
        const size_t produced = in.out.size() - z.avail_out;
        if (produced > 0 && !feedDocument(in.out.data(), produced)) return false;
        in.gzipEnded = result == Z_STREAM_END;
        // Several gzip members one after another make one text.
        if (in.gzipEnded && z.avail_in > 0 && inflateReset(&z) != Z_OK) {
          return fail(Status::BadGzip);
        }
        if (result == Z_BUF_ERROR && produced == 0) {
          if (last) return fail(Status::Truncated, QStringLiteral("the gzip stream ends early"));
          break;
        }
      }
      return true;
    }
    case Input::Compression::Xz: {
      lzma_stream& x = in.xz;
      x.next_in = reinterpret_cast<const uint8_t*>(bytes.data());
      x.avail_in = bytes.size();
      while (true) {
        x.next_out = reinterpret_cast<uint8_t*>(in.out.data());
        x.avail_out = in.out.size();
        const lzma_ret result = lzma_code(&x, last ? LZMA_FINISH : LZMA_RUN);
        const size_t produced = in.out.size() - x.avail_out;
        if (produced > 0 && !feedDocument(in.out.data(), produced)) return false;
        if (result == LZMA_STREAM_END) return true;
        if (result == LZMA_BUF_ERROR && last) {
          return fail(Status::Truncated, QStringLiteral("the xz stream ends early"));
        }
        if (result != LZMA_OK && result != LZMA_BUF_ERROR) {
          return fail(Status::BadGzip, QStringLiteral("xz error %1").arg(int(result)));
        }
        if (x.avail_in == 0 && produced < in.out.size() && !last) return true;
        if (result == LZMA_BUF_ERROR) return true;
      }
    }
    case Input::Compression::Unknown:
      break;
  }
  return true;
}

bool XmltvReader::feedDocument(const char* data, size_t size) {
  expanded_ += static_cast<qint64>(size);
  if (expanded_ > limits_.maxExpandedBytes ||
      (input_->compression != Input::Compression::None && expanded_ > limits_.ratioGraceBytes &&
       expanded_ > downloaded_ * limits_.maxExpansionRatio)) {
    return fail(Status::TooLarge);
  }
  Input& in = *input_;
  if (!in.encodingKnown) {
    in.declaration.append(data, size);
    if (!chooseEncoding(false)) return status_ == Status::Reading;
    const std::string first = std::move(in.declaration);
    in.declaration.clear();
    return transcode(first.data(), first.size(), false);
  }
  return transcode(data, size, false);
}

// Decides the encoding from a byte order mark or the XML declaration; false
// while the declaration has not all come yet.
bool XmltvReader::chooseEncoding(bool last) {
  Input& in = *input_;
  const std::string_view head = in.declaration;
  std::string name;
  if (startsWith(head, "\xFF\xFE") || startsWith(head, std::string_view("<\0?\0", 4))) {
    name = "UTF-16LE";
  } else if (startsWith(head, "\xFE\xFF") || startsWith(head, std::string_view("\0<\0?", 4))) {
    name = "UTF-16BE";
  } else {
    const std::string_view body = startsWith(head, "\xEF\xBB\xBF") ? head.substr(3) : head;
    if (!last && body.size() < 5 && std::string_view("<?xml").substr(0, body.size()) == body) {
      return false;
    }
    if (startsWith(body, "<?xml")) {
      const size_t end = body.find("?>");
      if (end == std::string_view::npos && !last && body.size() < kMaxDeclarationBytes) {
        return false;
      }
      const std::string_view declaration = body.substr(0, end);
      const size_t key = declaration.find("encoding");
      if (key != std::string_view::npos) {
        const size_t quote = declaration.find_first_of("\"'", key);
        if (quote != std::string_view::npos) {
          const size_t close = declaration.find(declaration[quote], quote + 1);
          if (close != std::string_view::npos) {
            name = iconvName(std::string(declaration.substr(quote + 1, close - quote - 1)));
          }
        }
      }
    }
  }
  in.encodingKnown = true;
  if (name.empty()) return true;
  in.converter = iconv_open("UTF-8", name.c_str());
  // (iconv_t)-1 is how iconv_open says it knows no such encoding.
  in.converting = in.converter != iconv_t(-1);  // NOLINT(performance-no-int-to-ptr)
  if (!in.converting) {
    return failAt(Status::NotXmltv, 1, 1,
                  QStringLiteral("unsupported encoding %1").arg(QString::fromStdString(name)));
  }
  return true;
}

// Hands UTF-8 to the parser; a sequence that is not valid in the declared
// encoding becomes U+FFFD, so it costs one character of one text.
bool XmltvReader::transcode(const char* data, size_t size, bool last) {
  Input& in = *input_;
  if (!in.converting) return feedParser(data, size);
  std::string source;
  if (!in.carry.empty()) {
    source = in.carry + std::string(data, size);
    in.carry.clear();
    data = source.data();
    size = source.size();
  }
  char* from = const_cast<char*>(data);
  size_t fromLeft = size;
  in.converted.resize(size * 3 + 16);
  while (fromLeft > 0) {
    char* to = in.converted.data();
    size_t toLeft = in.converted.size();
    const size_t result = iconv(in.converter, &from, &fromLeft, &to, &toLeft);
    const int error = result == static_cast<size_t>(-1) ? errno : 0;
    const size_t produced = in.converted.size() - toLeft;
    if (produced > 0 && !feedParser(in.converted.data(), produced)) return false;
    if (error == EILSEQ || (error == EINVAL && last)) {
      if (!feedParser(kReplacement.data(), kReplacement.size())) return false;
      ++from;
      --fromLeft;
    } else if (error == EINVAL) {
      in.carry.assign(from, fromLeft);
      break;
    }
  }
  return true;
}

void XmltvReader::startParser() {
  Parser& p = *parser_;
  if (p.expat) XML_ParserFree(p.expat);
  // Text reaches expat as UTF-8 whatever the document declares: the
  // declaration was read, and the bytes converted, before.
  p.expat = XML_ParserCreate("UTF-8");
  XML_SetUserData(p.expat, this);
  XML_SetElementHandler(p.expat, &Parser::onStart, &Parser::onEnd);
  XML_SetCharacterDataHandler(p.expat, &Parser::onText);
  XML_SetEntityDeclHandler(p.expat, &Parser::onEntity);
  XML_SetSkippedEntityHandler(p.expat, &Parser::onSkippedEntity);
  XML_SetDoctypeDeclHandler(p.expat, &Parser::onStartDoctype, &Parser::onEndDoctype);
  XML_SetDefaultHandler(p.expat, &Parser::onOther);
  XML_SetParamEntityParsing(p.expat, XML_PARAM_ENTITY_PARSING_NEVER);
  // Without it expat scans a token that is still open again with every
  // piece, which made a never-ending comment cost the square of its size.
  XML_SetReparseDeferralEnabled(p.expat, XML_TRUE);
  p.fed = 0;
}

bool XmltvReader::feedParser(const char* data, size_t size) {
  Parser& p = *parser_;
  if (p.ignoreRest) return true;
  if (!p.expat) startParser();
  if (p.resynchronising) return resynchronise(data, size);
  if (size == 0) return true;
  p.fed += static_cast<qint64>(size);
  if (XML_Parse(p.expat, data, static_cast<int>(size), XML_FALSE) != XML_STATUS_OK) {
    if (status_ != Status::Reading) return false;
    return parserFailed();
  }
  if (status_ != Status::Reading) return false;
  // What expat has taken but not parsed yet is one token still open.
  if (p.fed - XML_GetCurrentByteIndex(p.expat) > limits_.maxTokenBytes) {
    return failAt(Status::TooLarge, p.documentLine(), p.documentColumn(),
                  QStringLiteral("a single token of over %1 bytes").arg(limits_.maxTokenBytes));
  }
  return true;
}

// After a fault: skips to the next <programme, <channel or </tv and starts
// a new parser there.
bool XmltvReader::resynchronise(const char* data, size_t size) {
  Parser& p = *parser_;
  std::string_view piece(data, size);
  std::string joined;
  if (!p.tail.empty()) {
    joined = p.tail + std::string(piece);
    piece = joined;
  }
  size_t at = 0;
  size_t found = std::string_view::npos;
  size_t keepFrom = piece.size();
  while (found == std::string_view::npos) {
    const size_t open = piece.find('<', at);
    if (open == std::string_view::npos) break;
    const std::string_view rest = piece.substr(open + 1);
    bool undecided = false;
    for (const std::string_view name :
         {std::string_view("programme"), std::string_view("channel"), std::string_view("/tv")}) {
      if (rest.size() <= name.size()) {
        undecided = undecided || startsWith(name, rest);
      } else if (startsWith(rest, name) &&
                 (isSpace(rest[name.size()]) || rest[name.size()] == '>') &&
                 (open > 0 || !p.atFault || name == "/tv")) {
        found = open;
      }
    }
    if (undecided && found == std::string_view::npos) {
      keepFrom = open;
      break;
    }
    at = open + 1;
  }
  const size_t skipped = found == std::string_view::npos ? keepFrom : found;
  if (skipped > 0) p.atFault = false;
  for (size_t i = 0; i < skipped; ++i) {
    if (piece[i] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  if (found == std::string_view::npos) {
    p.tail = std::string(piece.substr(keepFrom));
    return true;
  }
  const std::string rest(piece.substr(found));
  p.tail.clear();
  p.resynchronising = false;
  startParser();
  p.lineBase = p.line;
  p.columnBase = p.column - static_cast<qint64>(kRoot.size());
  p.fed = static_cast<qint64>(kRoot.size());
  depth_ = 0;
  in_ = In::Nothing;
  if (XML_Parse(p.expat, kRoot.data(), static_cast<int>(kRoot.size()), XML_FALSE) !=
      XML_STATUS_OK) {
    return fail(Status::NotXmltv);
  }
  return feedParser(rest.data(), rest.size());
}

bool XmltvReader::parserFailed() {
  Parser& p = *parser_;
  const XML_Error code = XML_GetErrorCode(p.expat);
  const qint64 line = p.documentLine();
  const qint64 column = p.documentColumn();
  const QString what = QString::fromLatin1(XML_ErrorString(code));
  if (rootClosed_) {
    // Whatever follows the guide's end cannot add to it.
    p.ignoreRest = true;
    return true;
  }
  if (!sawRoot_ || depth_ == 0 || faultCount_ >= limits_.maxFaults) {
    return failAt(Status::NotXmltv, line, column, what);
  }
  ++faultCount_;
  if (faults_.size() < kFaultsKept) faults_.append({line, column, what});
  if (in_ != In::Nothing && in_ != In::Channel && in_ != In::DisplayName) ++rejected_;
  in_ = In::Nothing;
  // Expat holds every byte from the fault on that it has been given (it may
  // have put off parsing the last pieces); the search starts there, and
  // steps over an element that starts right at the fault unless that is the
  // guide's end.
  int offset = 0;
  int size = 0;
  const char* held = XML_GetInputContext(p.expat, &offset, &size);
  std::string rest = held && offset < size ? std::string(held + offset, size_t(size - offset)) : "";
  p.resynchronising = true;
  p.tail.clear();
  p.line = line;
  p.column = column - 1;
  p.atFault = true;
  return resynchronise(rest.data(), rest.size());
}

XmltvReader::Status XmltvReader::finish() {
  if (status_ != Status::Reading) return status_;
  if (!inflate({}, true)) return status_;
  Input& in = *input_;
  if (!in.encodingKnown) {
    if (!chooseEncoding(true)) return status_;
    const std::string first = std::move(in.declaration);
    if (!transcode(first.data(), first.size(), true)) return status_;
  } else if (!in.carry.empty() && !transcode("", 0, true)) {
    return status_;
  }
  // Expat may have put off parsing the last pieces: faults found now are
  // stepped over like any other, an open token or element is a cut download.
  while (parser_->expat && !parser_->ignoreRest && !parser_->resynchronising &&
         XML_Parse(parser_->expat, nullptr, 0, XML_TRUE) != XML_STATUS_OK &&
         status_ == Status::Reading) {
    const XML_Error code = XML_GetErrorCode(parser_->expat);
    if (code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
        code == XML_ERROR_PARTIAL_CHAR || code == XML_ERROR_UNCLOSED_CDATA_SECTION) {
      if (!sawRoot_) {
        failAt(Status::NotXmltv, parser_->documentLine(), parser_->documentColumn(),
               QString::fromLatin1(XML_ErrorString(code)));
      }
      break;
    }
    if (!parserFailed()) break;
  }
  if (status_ != Status::Reading) return status_;
  if (!sawRoot_) {
    fail(Status::NotXmltv);
  } else if (!rootClosed_) {
    fail(Status::Truncated);
  } else {
    status_ = Status::Done;
  }
  return status_;
}

void XmltvReader::declaresEntity(const char* name, bool parameter) {
  failAt(Status::DocumentType, parser_->documentLine(), parser_->documentColumn(),
         QStringLiteral("%1entity %2")
             .arg(parameter ? QStringLiteral("parameter ") : QString(), QString::fromUtf8(name)));
  XML_StopParser(parser_->expat, XML_FALSE);
}

void XmltvReader::startElement(const char* name, const char** attributes) {
  // Expat keeps a record per open element: without a bound, a guide of
  // nothing but opening tags would take memory many times its size.
  if (depth_ >= kMaxDepth) {
    failAt(Status::TooLarge, parser_->documentLine(), parser_->documentColumn(),
           QStringLiteral("elements nested over %1 deep").arg(kMaxDepth));
    XML_StopParser(parser_->expat, XML_FALSE);
    return;
  }
  if (depth_++ == 0) {
    if (sawRoot_) return;
    if (std::strcmp(name, "tv") != 0) {
      failAt(Status::NotXmltv, parser_->documentLine(), parser_->documentColumn(),
             QStringLiteral("root element is not <tv>"));
      XML_StopParser(parser_->expat, XML_FALSE);
    }
    sawRoot_ = true;
    return;
  }
  const auto collect = [this](In what, size_t room) {
    in_ = what;
    text_.clear();
    textRoom_ = room;
  };
  switch (in_) {
    case In::Nothing:
      if (std::strcmp(name, "channel") == 0) {
        in_ = In::Channel;
        const char* id = attribute(attributes, "id");
        channel_ = GuideChannel{fromUtf8(trimmed(id ? id : "")), {}, {}};
      } else if (std::strcmp(name, "programme") == 0) {
        startProgramme(attributes);
      }
      break;
    case In::Channel:
      if (std::strcmp(name, "display-name") == 0) {
        collect(In::DisplayName, kMaxTitleBytes);
      } else if (std::strcmp(name, "icon") == 0 && channel_.icon.isEmpty()) {
        const char* src = attribute(attributes, "src");
        if (src) channel_.icon = fromUtf8(trimmed(src));
      }
      break;
    case In::Programme:
      if (std::strcmp(name, "title") == 0 && programme_.title.isEmpty()) {
        collect(In::Title, kMaxTitleBytes);
      } else if (std::strcmp(name, "sub-title") == 0 && programme_.subTitle.isEmpty()) {
        collect(In::SubTitle, kMaxTitleBytes);
      } else if (std::strcmp(name, "desc") == 0 && programme_.description.isEmpty()) {
        collect(In::Description, kMaxDescriptionBytes);
      } else if (std::strcmp(name, "category") == 0 &&
                 programme_.categories.size() < kMaxCategories) {
        collect(In::Category, kMaxCategoryBytes);
      } else if (std::strcmp(name, "episode-num") == 0) {
        const char* system = attribute(attributes, "system");
        episodeSystem_ = system ? system : "onscreen";
        collect(In::Episode, kMaxCategoryBytes);
      } else if (std::strcmp(name, "icon") == 0 && programme_.icon.isEmpty()) {
        const char* src = attribute(attributes, "src");
        if (src) programme_.icon = fromUtf8(trimmed(src));
      } else {
        in_ = In::Skipped;
        skippedDepth_ = depth_;
      }
      break;
    default:
      break;
  }
}

void XmltvReader::startProgramme(const char** attributes) {
  in_ = In::Programme;
  programme_ = GuideProgramme{};
  episodeRank_ = 0;
  const char* channel = attribute(attributes, "channel");
  programme_.channelId = fromUtf8(trimmed(channel ? channel : ""));
  const char* startText = attribute(attributes, "start");
  const char* stopText = attribute(attributes, "stop");
  bool startZoneUnknown = false;
  bool stopZoneUnknown = false;
  const auto start = parseXmltvTime(startText ? startText : "", &startZoneUnknown);
  const auto stop = parseXmltvTime(stopText ? stopText : "", &stopZoneUnknown);
  if (startZoneUnknown || stopZoneUnknown) ++unknownZones_;
  programmeUsable_ = start.has_value() && !programme_.channelId.isEmpty() &&
                     (!stopText || (stop.has_value() && *stop > *start));
  if (programmeUsable_) {
    programme_.start = *start;
    programme_.stop = stop.value_or(0);
  }
}

void XmltvReader::text(const char* data, int size) {
  if (textRoom_ == 0 || in_ == In::Nothing || in_ == In::Channel || in_ == In::Programme ||
      in_ == In::Skipped) {
    return;
  }
  // Cut to whole characters at the element's end; a byte more is enough to
  // tell whether the text went on.
  const size_t room = textRoom_ + 1 - std::min(textRoom_ + 1, text_.size());
  text_.append(data, std::min(room, static_cast<size_t>(size)));
}

void XmltvReader::endElement(const char*) {
  --depth_;
  if (depth_ == 0) {
    rootClosed_ = true;
    return;
  }
  switch (in_) {
    case In::DisplayName: {
      const std::string_view name = cutToUtf8Bytes(trimmed(text_), kMaxTitleBytes);
      if (!name.empty()) channel_.displayNames << fromUtf8(name);
      textRoom_ = 0;
      in_ = In::Channel;
      break;
    }
    case In::Channel:
      if (depth_ == 1) {
        in_ = In::Nothing;
        if (!channel_.id.isEmpty()) {
          ++channels_;
          sink_.channel(channel_);
        }
      }
      break;
    case In::Title:
      programme_.title = fromUtf8(cutToUtf8Bytes(trimmed(text_), kMaxTitleBytes));
      in_ = In::Programme;
      break;
    case In::SubTitle:
      programme_.subTitle = fromUtf8(cutToUtf8Bytes(trimmed(text_), kMaxTitleBytes));
      in_ = In::Programme;
      break;
    case In::Description:
      programme_.description = fromUtf8(cutToUtf8Bytes(trimmed(text_), kMaxDescriptionBytes));
      in_ = In::Programme;
      break;
    case In::Category: {
      const std::string_view category = cutToUtf8Bytes(trimmed(text_), kMaxCategoryBytes);
      if (!category.empty() && !programme_.categories.contains(fromUtf8(category))) {
        programme_.categories << fromUtf8(category);
      }
      in_ = In::Programme;
      break;
    }
    case In::Episode: {
      // The numbering a viewer reads wins over the guide's own text, which
      // wins over any other system's.
      const std::string_view value = cutToUtf8Bytes(trimmed(text_), kMaxCategoryBytes);
      const int rank = episodeSystem_ == "xmltv_ns" ? 2 : episodeSystem_ == "onscreen" ? 1 : 0;
      if (rank > episodeRank_ && !value.empty()) {
        const std::string episode = rank == 2 ? episodeFromXmltvNs(value) : std::string(value);
        if (!episode.empty()) {
          programme_.episode = fromUtf8(episode);
          episodeRank_ = rank;
        }
      }
      in_ = In::Programme;
      break;
    }
    case In::Skipped:
      if (depth_ < skippedDepth_) in_ = In::Programme;
      break;
    case In::Programme:
      if (depth_ == 1) endProgramme();
      break;
    case In::Nothing:
      break;
  }
}

void XmltvReader::endProgramme() {
  in_ = In::Nothing;
  if (!programmeUsable_) {
    ++rejected_;
  } else if ((programme_.stop == 0 ? programme_.start + 1 : programme_.stop) > windowStart_ &&
             programme_.start < windowEnd_) {
    ++kept_;
    sink_.programme(programme_);
  }
}

}  // namespace velmaro
