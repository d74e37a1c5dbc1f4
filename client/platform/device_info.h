#pragma once

#include <QString>

namespace velmaro {

// What the operating system tells about this machine. Every signed request
// carries it, so the server can tell one installation from another.
class DeviceInfo {
 public:
  virtual ~DeviceInfo() = default;
  virtual QString productName() const = 0;
  virtual QString productId() const = 0;
  virtual QString machineId() const = 0;
  // The platform's own device identifier; "" when it cannot be had.
  virtual QString deviceId() const = 0;

  // The implementation for the platform the program was built for.
  static const DeviceInfo& platform();
};

// The `device` text of the envelope: product name, product ID, machine ID and
// device identifier joined by "/", each possibly empty.
QString deviceText(const DeviceInfo& info);

// The `platform` text of the envelope: "windows" or "linux".
QString platformName();

// The build number of a version text "1.2.3+45" ("45"); "" without a "+".
QString buildNumber(const QString& versionName);

// Windows 11 still calls itself "Windows 10" in the registry; only its build
// number (22000 and later) tells them apart.
QString windowsProductName(const QString& registryProductName, int currentBuildNumber);

#ifndef Q_OS_WIN
// Reads the os-release and machine-id files below root, so tests can point it
// at a folder of their own.
class LinuxDeviceInfo final : public DeviceInfo {
 public:
  explicit LinuxDeviceInfo(QString root = QStringLiteral("/"));
  QString productName() const override;  // PRETTY_NAME, else NAME
  QString productId() const override;    // ID and VERSION_ID, such as "debian-12"
  QString machineId() const override;
  QString deviceId() const override;

 private:
  QString osReleaseValue(const QString& key) const;
  QString root_;
};
#endif

}  // namespace velmaro
