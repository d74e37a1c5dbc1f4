// The XMLTV reader against bare streaming passes of the XML libraries it
// could stand on, over one generated guide in one run:
//   xml_reader_bench [CHANNELS PROGRAMMES]   (default 10000 x 50, about 100 MB)
//   xml_reader_bench --hostile               (tokens that never end)
//   xml_reader_bench --import                (xmlwf and the plain import only, for a profiler)
// Each pass is fed in pieces of 64 KiB, as a download arrives; the best of
// three runs is printed, with xmlwf (Debian's expat) over the same file as
// the yardstick.
#include <expat.h>
#include <libxml/parser.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QXmlStreamReader>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "../proc_status.h"
#include "guide/guide_database.h"
#include "guide/xmltv_reader.h"
#include "xmltv_generator.h"

namespace {

constexpr size_t kPiece = size_t{1} << 16;

double seconds(const std::function<void()>& run, int times = 3) {
  double best = 1e9;
  for (int i = 0; i < times; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Starts the peak resident size over from the present one.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

template <typename Feed>
void inPieces(std::string_view text, Feed feed) {
  for (size_t at = 0; at < text.size(); at += kPiece) feed(text.substr(at, kPiece));
}

struct Counter final : velmaro::XmltvSink {
  long channels = 0;
  long programmes = 0;
  void channel(const velmaro::GuideChannel&) override { ++channels; }
  void programme(const velmaro::GuideProgramme&) override { ++programmes; }
};

bool readXmltv(std::string_view bytes, Counter& counter) {
  velmaro::XmltvReader reader(counter, 0, qint64{1} << 40);
  inPieces(bytes, [&](std::string_view piece) { reader.feed(piece); });
  const auto status = reader.finish();
  if (status != velmaro::XmltvReader::Status::Done) {
    std::fprintf(stderr, "reader: %s\n", reader.error().toUtf8().constData());
  }
  return status == velmaro::XmltvReader::Status::Done;
}

void expatPass(std::string_view text) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  inPieces(text, [&](std::string_view piece) {
    XML_Parse(parser, piece.data(), static_cast<int>(piece.size()), XML_FALSE);
  });
  XML_Parse(parser, nullptr, 0, XML_TRUE);
  XML_ParserFree(parser);
}

// libxml2's push parser with SAX2 element and text callbacks, its fastest
// streaming form; the elements it saw, to show it read the whole guide.
long libxml2Pass(std::string_view text) {
  xmlSAXHandler sax{};
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = [](void* elements, const xmlChar*, const xmlChar*, const xmlChar*, int,
                          const xmlChar**, int, int,
                          const xmlChar**) { ++*static_cast<long*>(elements); };
  sax.endElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*) {};
  sax.characters = [](void*, const xmlChar*, int) {};
  long elements = 0;
  xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&sax, &elements, nullptr, 0, nullptr);
  xmlCtxtUseOptions(context, XML_PARSE_NONET);
  inPieces(text, [&](std::string_view piece) {
    xmlParseChunk(context, piece.data(), static_cast<int>(piece.size()), 0);
  });
  xmlParseChunk(context, nullptr, 0, 1);
  if (!context->wellFormed) elements = -1;
  xmlFreeParserCtxt(context);
  return elements;
}

void qtPass(std::string_view text) {
  QXmlStreamReader xml;
  inPieces(text, [&](std::string_view piece) {
    xml.addData(QByteArray(piece.data(), static_cast<qsizetype>(piece.size())));
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::Invalid) {
      if (xml.isStartElement()) xml.attributes();
    }
  });
}

double processSeconds(const std::string& command) {
  return seconds([&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  });
}

// A token that never ends, fed in pieces: with the reader's limit, and with
// the limit lifted to show what expat's own scanning costs.
void hostile() {
  std::printf("token\tMB\ttoken limit\tseconds\tpeak_MiB\tstatus\n");
  for (const qint64 limit : {velmaro::XmltvReader::Limits{}.maxTokenBytes, qint64{1} << 40}) {
    for (const int megabytes : {10, 20, 40, 200}) {
      for (const char* kind : {"comment", "attribute"}) {
        const std::string head = kind[0] == 'c' ? "<tv><!--" : "<tv><channel id=\"";
        const std::string filler(size_t(megabytes) << 20, 'x');
        Counter counter;
        velmaro::XmltvReader::Limits limits;
        limits.maxTokenBytes = limit;
        limits.maxExpandedBytes = qint64{1} << 40;
        resetPeak();
        const long before = velmaro::bench::procStatusKiB("VmRSS:");
        velmaro::XmltvReader reader(counter, 0, qint64{1} << 40, limits);
        const double took = seconds(
            [&] {
              reader.feed(head);
              inPieces(filler, [&](std::string_view piece) { reader.feed(piece); });
              reader.finish();
            },
            1);
        std::printf("%s\t%d\t%s\t%.3f\t%.1f\t%s\n", kind, megabytes,
                    limit < (qint64{1} << 40) ? "8 MiB" : "none", took,
                    (velmaro::bench::procStatusKiB("VmHWM:") - before) / 1024.0,
                    reader.error().toUtf8().constData());
      }
    }
  }
}

// The import as the player runs it, without the download: the reader
// writing into a fresh guide file, finished and opened for use.
bool importInto(std::string_view bytes, const std::string& path) {
  velmaro::GuideWriter writer(QString::fromStdString(path));
  velmaro::XmltvReader reader(writer, 0, qint64{1} << 40);
  inPieces(bytes, [&](std::string_view piece) { reader.feed(piece); });
  const bool done = reader.finish() == velmaro::XmltvReader::Status::Done &&
                    writer.finish({QStringLiteral("bench"), {}, {}, 0}) &&
                    velmaro::GuideSource::open(QString::fromStdString(path)) != nullptr;
  if (!done) std::fprintf(stderr, "import: %s\n", writer.error().toUtf8().constData());
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--hostile") {
    hostile();
    return 0;
  }
  const bool importOnly = argc > 1 && std::string(argv[1]) == "--import";
  if (importOnly) {
    --argc;
    ++argv;
  }
  const int channels = argc > 2 ? std::atoi(argv[1]) : 10000;
  const int programmes = argc > 2 ? std::atoi(argv[2]) : 50;
  const std::string text = velmaro::bench::makeXmltv({channels, programmes, 1797422400, 30, 20});
  const std::string gzip = velmaro::bench::gzipped(text);
  const std::string xz = velmaro::bench::xzCompressed(text);
  const std::string folder = "/tmp/xml_reader_bench_" + std::to_string(getpid());
  std::system(("mkdir -p " + folder).c_str());
  std::ofstream(folder + "/guide.xml", std::ios::binary) << text;
  std::ofstream(folder + "/guide.xml.gz", std::ios::binary) << gzip;

  Counter counts;
  if (!readXmltv(text, counts)) return 1;
  std::printf("guide %zu bytes (gzip %zu, xz %zu), %ld channels, %ld programmes\n", text.size(),
              gzip.size(), xz.size(), counts.channels, counts.programmes);
  const double xmlwf = processSeconds("xmlwf " + folder + "/guide.xml");
  const auto row = [&](const char* what, double took) {
    std::printf("%-44s %7.3f s  %5.2fx xmlwf\n", what, took, took / xmlwf);
  };
  row("xmlwf guide.xml (yardstick)", xmlwf);
  const std::string file = folder + "/guide.sqlite";
  if (importOnly) {
    row("import (reader + guide file) plain", seconds([&] { importInto(text, file); }));
    std::system(("rm -rf " + folder).c_str());
    return 0;
  }
  row("zcat guide.xml.gz > /dev/null",
      processSeconds("zcat " + folder + "/guide.xml.gz >/dev/null"));
  row("expat bare pass", seconds([&] { expatPass(text); }));
  long elements = 0;
  row("libxml2 SAX2 push parser bare pass", seconds([&] { elements = libxml2Pass(text); }));
  std::printf("  (libxml2 saw %ld elements, -1 for a failure)\n", elements);
  row("QXmlStreamReader bare pass", seconds([&] { qtPass(text); }));
  Counter sink;
  row("XmltvReader plain", seconds([&] { readXmltv(text, sink); }));
  row("XmltvReader gzip", seconds([&] { readXmltv(gzip, sink); }));
  row("XmltvReader xz", seconds([&] { readXmltv(xz, sink); }));
  std::ofstream(folder + "/guide.xml.xz", std::ios::binary) << xz;
  row("xz -dc guide.xml.xz | xmlwf", processSeconds("xz -dc " + folder + "/guide.xml.xz | xmlwf"));
  row("import (reader + guide file) plain", seconds([&] { importInto(text, file); }));
  row("import (reader + guide file) gzip", seconds([&] { importInto(gzip, file); }));
  row("import (reader + guide file) xz", seconds([&] { importInto(xz, file); }));
  std::system(("rm -rf " + folder).c_str());
  return 0;
}
