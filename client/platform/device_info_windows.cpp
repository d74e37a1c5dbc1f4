#include "platform/device_info.h"

#ifdef Q_OS_WIN

#include <QSysInfo>
#include <cwchar>
#include <string>

#include <windows.h>

#ifdef _MSC_VER
#pragma comment(lib, "advapi32")
#endif

namespace velmaro {
namespace {

constexpr wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr wchar_t kSqmClientKey[] = L"SOFTWARE\\Microsoft\\SQMClient";

// A REG_SZ value from the 64-bit view of HKLM, so a 32-bit build reads the same
// values as a 64-bit one; "" when the key or value is missing.
QString registryText(const wchar_t* subKey, const wchar_t* valueName) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return {};
  }
  QString text;
  DWORD bytes = 0;
  if (RegGetValueW(key, nullptr, valueName, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) ==
          ERROR_SUCCESS &&
      bytes >= sizeof(wchar_t)) {
    std::wstring buffer((bytes + sizeof(wchar_t) - 1) / sizeof(wchar_t), L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(key, nullptr, valueName, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes) ==
        ERROR_SUCCESS) {
      // RegGetValueW terminates REG_SZ text itself; stop at that null.
      text = QString::fromWCharArray(buffer.data(),
                                     static_cast<qsizetype>(wcsnlen(buffer.data(), buffer.size())));
    }
  }
  RegCloseKey(key);
  return text;
}

class WindowsDeviceInfo final : public DeviceInfo {
 public:
  QString productName() const override {
    const QString build = registryText(kCurrentVersionKey, L"CurrentBuildNumber");
    return windowsProductName(registryText(kCurrentVersionKey, L"ProductName"), build.toInt());
  }
  QString productId() const override { return registryText(kCurrentVersionKey, L"ProductId"); }
  QString machineId() const override { return registryText(kSqmClientKey, L"MachineId"); }
  QString deviceId() const override { return QString::fromLatin1(QSysInfo::machineUniqueId()); }
};

}  // namespace

const DeviceInfo& DeviceInfo::platform() {
  static const WindowsDeviceInfo info;
  return info;
}

}  // namespace velmaro

#endif
