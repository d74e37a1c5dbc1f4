/*
 * Builds a device description by joining product name, product id, machine id and device id with
 * slashes, and gives helpers for the platform name, a version's build suffix and the Windows
 * product name. On non-Windows builds, LinuxDeviceInfo reads these values from the os-release and
 * machine-id files under a root directory. platform() hands out one shared instance.
 */
#include "platform/device_info.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

namespace velmaro {

QString deviceText(const DeviceInfo& info) {
  return info.productName() + QLatin1Char('/') + info.productId() + QLatin1Char('/') +
         info.machineId() + QLatin1Char('/') + info.deviceId();
}

QString platformName() {
#ifdef Q_OS_WIN
  return QStringLiteral("windows");
#else
  return QStringLiteral("linux");
#endif
}

QString buildNumber(const QString& versionName) {
  const qsizetype plus = versionName.indexOf(QLatin1Char('+'));
  // The text after the first '+': "1.4.2+317" gives "317", and a name without '+' gives an empty
  // string.
  return plus < 0 ? QString() : versionName.mid(plus + 1);
}

QString windowsProductName(const QString& registryProductName, int currentBuildNumber) {
  QString name = registryProductName;
  // Builds from 22000 on are named 10 by the registry, so every "10" in the name becomes "11".
  if (currentBuildNumber >= 22000) name.replace(QLatin1String("10"), QLatin1String("11"));
  return name;
}

#ifndef Q_OS_WIN

namespace {

QString readTrimmedFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  // At most 4096 bytes are read.
  return QString::fromUtf8(file.read(4096)).trimmed();
}

// os-release values follow shell quoting: "..." with backslash escapes, or '...'.
QString unquoteShellValue(const QString& raw) {
  if (raw.size() >= 2 && raw.front() == QLatin1Char('\'') && raw.back() == QLatin1Char('\'')) {
    return raw.mid(1, raw.size() - 2);
  }
  if (raw.size() < 2 || raw.front() != QLatin1Char('"') || raw.back() != QLatin1Char('"')) {
    return raw;
  }
  QString value;
  const QString inner = raw.mid(1, raw.size() - 2);
  for (qsizetype i = 0; i < inner.size(); ++i) {
    // A backslash keeps the next character literally, so \" gives "; a lone trailing backslash is
    // kept as it is.
    if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size()) ++i;
    value += inner[i];
  }
  return value;
}

}  // namespace

LinuxDeviceInfo::LinuxDeviceInfo(QString root) : root_(std::move(root)) {}

QString LinuxDeviceInfo::osReleaseValue(const QString& key) const {
  // /etc/os-release wins; /usr/lib/os-release is the vendor's fallback copy.
  for (const char* relative : {"etc/os-release", "usr/lib/os-release"}) {
    QFile file(QDir(root_).filePath(QLatin1String(relative)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
    const QString prefix = key + QLatin1Char('=');
    while (!file.atEnd()) {
      const QString line = QString::fromUtf8(file.readLine()).trimmed();
      if (line.startsWith(prefix)) return unquoteShellValue(line.mid(prefix.size()));
    }
    // Only the first readable file is searched, and a key missing there is not looked for in the
    // fallback copy.
    return {};
  }
  return {};
}

QString LinuxDeviceInfo::productName() const {
  const QString pretty = osReleaseValue(QStringLiteral("PRETTY_NAME"));
  return pretty.isEmpty() ? osReleaseValue(QStringLiteral("NAME")) : pretty;
}

QString LinuxDeviceInfo::productId() const {
  QString id = osReleaseValue(QStringLiteral("ID"));
  const QString version = osReleaseValue(QStringLiteral("VERSION_ID"));
  // With both values, ID=debian and VERSION_ID=12 give "debian-12"; otherwise the id alone is
  // returned, possibly empty.
  if (id.isEmpty() || version.isEmpty()) return id;
  return id + QLatin1Char('-') + version;
}

QString LinuxDeviceInfo::machineId() const {
  for (const char* relative : {"etc/machine-id", "var/lib/dbus/machine-id"}) {
    QString id = readTrimmedFile(QDir(root_).filePath(QLatin1String(relative)));
    if (!id.isEmpty()) return id;
  }
  return {};
}

QString LinuxDeviceInfo::deviceId() const {
  return QString::fromLatin1(QSysInfo::machineUniqueId());
}

const DeviceInfo& DeviceInfo::platform() {
  // Built on first use and shared by every later call.
  static const LinuxDeviceInfo info;
  return info;
}

#endif

}  // namespace velmaro
