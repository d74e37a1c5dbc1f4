/*
 * A loopback HTTP server for tests. It gathers raw request bytes, answers once the request looks
 * complete, and parses what it kept. The constructor listens on a port the system picks. Every
 * readyRead appends to one shared buffer and then asks complete() whether the headers' blank line
 * and Content-Length bytes of body have arrived. When they have, answer() sends the fixed status
 * and JSON body and closes the connection. head(), header(), body() and parts() parse that buffer
 * anew on every call, so they are meaningful only after the answer has been sent.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

namespace velmaro::test {

// A loopback HTTP endpoint that keeps the bytes of the one request it gets
// exactly as they came, and answers it with a fixed status and body. It runs
// on the test's own event loop.
class RawCapture {
 public:
  RawCapture(int status, QByteArray body) : status_(status), body_(std::move(body)) {
    // No port is given, so the system picks one, and port() reads it back.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        request_ += socket->readAll();
        // A request can arrive in several reads, so completeness is checked after each one.
        if (complete()) answer(socket);
      });
    });
  }

  quint16 port() const { return server_.serverPort(); }
  QByteArray url(const QByteArray& path) const {
    return "http://127.0.0.1:" + QByteArray::number(port()) + path;
  }

  const QByteArray& request() const { return request_; }
  QByteArray head() const { return request_.left(request_.indexOf("\r\n\r\n")); }
  // The 4 skips the CRLF CRLF that ends the head.
  QByteArray body() const { return request_.mid(request_.indexOf("\r\n\r\n") + 4); }
  // The value of a header, names compared without case.
  QByteArray header(const QByteArray& name) const {
    // Splitting on LF leaves a CR on each line, which trimmed() removes. colon > 0 rejects lines
    // that begin with a colon. The first matching header wins.
    for (const QByteArray& line : head().split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) {
        return line.mid(colon + 1).trimmed();
      }
    }
    return {};
  }

  struct Part {
    QByteArray disposition;
    QByteArray contentType;
    QByteArray name;
    QByteArray filename;
    QByteArray body;
  };
  // The parts of a multipart/form-data body in the order they were sent.
  QList<Part> parts() const {
    QByteArray boundary = header("content-type");
    // The 9 skips "boundary=" itself, and surrounding quotes are then stripped.
    boundary = boundary.mid(boundary.indexOf("boundary=") + 9);
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    const QByteArray all = body();
    QList<Part> parts;
    // Each delimiter is followed either by "--", which ends the body, or by CRLF, then the part's
    // headers, a blank line, and content up to CRLF plus the next delimiter.
    qsizetype at = all.indexOf(delimiter);
    while (at >= 0) {
      at += delimiter.size();
      if (all.mid(at, 2) == "--") break;
      at += 2;  // CRLF after the delimiter
      const qsizetype headEnd = all.indexOf("\r\n\r\n", at);
      const qsizetype next = all.indexOf("\r\n" + delimiter, headEnd);
      // A part whose head or following delimiter is missing ends the parsing, which keeps the
      // parts that came before it.
      if (headEnd < 0 || next < 0) break;
      Part part;
      for (const QByteArray& line : all.mid(at, headEnd - at).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-disposition:")) part.disposition = trimmed;
        if (trimmed.toLower().startsWith("content-type:")) {
          // 13 is the length of "content-type:".
          part.contentType = trimmed.mid(13).trimmed();
        }
      }
      part.name = quoted(part.disposition, "name=\"");
      part.filename = quoted(part.disposition, "filename=\"");
      part.body = all.mid(headEnd + 4, next - headEnd - 4);
      parts << part;
      // Adding 2 skips the CRLF and lands on the next delimiter.
      at = next + 2;
    }
    return parts;
  }

 private:
  static QByteArray quoted(const QByteArray& text, const QByteArray& prefix) {
    qsizetype start = text.indexOf(prefix);
    // "name=" also occurs inside "filename="; take the one that stands alone.
    while (start > 0 && text[start - 1] != ' ' && text[start - 1] != ';') {
      start = text.indexOf(prefix, start + 1);
    }
    if (start < 0) return {};
    start += prefix.size();
    return text.mid(start, text.indexOf('"', start) - start);
  }

  bool complete() const {
    const qsizetype end = request_.indexOf("\r\n\r\n");
    if (end < 0) return false;
    // With no Content-Length header the expected size reads as 0, so a request with only a head
    // completes at its blank line.
    return body().size() >= header("content-length").toLongLong();
  }

  void answer(QTcpSocket* socket) {
    // The reason phrase is a bare placeholder. "Connection: close" together with the disconnect
    // lets the client read the body to its end.
    socket->write("HTTP/1.1 " + QByteArray::number(status_) +
                  " X\r\nContent-Type: application/json\r\nConnection: close\r\n"
                  "Content-Length: " +
                  QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  int status_;
  QByteArray body_;
  QByteArray request_;
};

}  // namespace velmaro::test
