#include "platform/browser.h"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <QProcess>
#endif

namespace velmaro {
namespace {

bool isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

bool Browser::open(const QUrl& url) {
  if (!isWebAddress(url)) return false;
  const QString address = url.toString(QUrl::FullyEncoded);
#ifdef _WIN32
  // ShellExecuteW reports success with a value greater than 32.
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(address.utf16()), nullptr,
                    nullptr, SW_SHOWNORMAL));
  return result > 32;
#else
  // xdg-open hands the address to the desktop's preferred browser; the
  // address is one argument, never parsed by a shell.
  return QProcess::startDetached(QStringLiteral("xdg-open"), {address});
#endif
}

}  // namespace velmaro
