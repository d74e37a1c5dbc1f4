// The parts of the envelope and the upload that need no network: address
// join, language header, device text, build number and the object naming.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>

#include "platform/device_info.h"
#include "tool/ali_oss.h"
#include "tool/request.h"

namespace velmaro {
namespace {

// Each case checks that operationUrl leaves exactly one slash between base and path, whatever
// either side brings: "api/v1//" plus "//op" gives "api/v1/op", and a base made of an address and
// a port keeps both.
TEST(Envelope, OperationAddressJoinsBaseAndPathWithoutDoubleSlashes) {
  struct Case {
    const char* base;
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"https://api.example/api/v1/", "group/op", "https://api.example/api/v1/group/op"},
      {"https://api.example/api/v1/", "/op", "https://api.example/api/v1/op"},
      {"https://api.example/api/v1//", "//op", "https://api.example/api/v1/op"},
      {"http://127.0.0.1:8790/", "group/op", "http://127.0.0.1:8790/group/op"},
  };
  // The base and path are streamed after the check so that a failure names the case that broke.
  for (const Case& c : cases) {
    EXPECT_EQ(Request::operationUrl(QString::fromLatin1(c.base), QString::fromLatin1(c.path)),
              QUrl(QString::fromLatin1(c.expected)))
        << c.base << " + " << c.path;
  }
}

// No locale and the C locale both give "en-US". Chinese in China gives "zh-CN" whether the script
// is left out, parsed from "zh_Hans_CN" or set to Simplified. Traditional Chinese and Serbian in
// Latin keep their script tag, as in "zh-Hant-TW".
TEST(Envelope, AcceptLanguageFollowsTheLocale) {
  struct Case {
    std::optional<QLocale> locale;
    const char* expected;
  };
  const Case cases[] = {
      {std::nullopt, "en-US"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "en-US"},
      {QLocale(QLocale::Chinese, QLocale::China), "zh-CN"},
      {QLocale(QStringLiteral("zh_Hans_CN")), "zh-CN"},
      {QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China), "zh-CN"},
      {QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan), "zh-Hant-TW"},
      {QLocale(QLocale::Serbian, QLocale::LatinScript, QLocale::Serbia), "sr-Latn-RS"},
      {QLocale(QLocale::German, QLocale::Germany), "de-DE"},
      {QLocale::c(), "en-US"},
  };
  for (const Case& c : cases) {
    // An empty optional has no name, so the message prints "no locale" for that case.
    EXPECT_EQ(Request::acceptLanguage(c.locale), QByteArray(c.expected))
        << (c.locale ? c.locale->name().toStdString() : "no locale");
  }
}

// The milliseconds are cut to whole seconds, not rounded: 1700000000999 gives "1700000000", not
// "1700000001".
TEST(Envelope, TimestampIsCutNotDivided) {
  EXPECT_EQ(Request::timestamp(1700000000999), QStringLiteral("1700000000"));
  // The largest thirteen-digit value still loses exactly its last three digits.
  EXPECT_EQ(Request::timestamp(9999999999999), QStringLiteral("9999999999"));
}

// The build number is the text after the first plus. With no plus, or nothing after it, the result
// is empty. "1+2+3" gives "2+3", so later pluses stay in the result.
TEST(Envelope, BuildNumberIsTheTextAfterThePlus) {
  EXPECT_EQ(buildNumber(QStringLiteral("1.2.3+45")), QStringLiteral("45"));
  EXPECT_EQ(buildNumber(QStringLiteral("1.2.3")), QString());
  EXPECT_EQ(buildNumber(QStringLiteral("1.2.3+")), QString());
  EXPECT_EQ(buildNumber(QStringLiteral("1+2+3")), QStringLiteral("2+3"));
  // The expected name ties this test to a Linux build.
  EXPECT_EQ(platformName(), QStringLiteral("linux"));
}

// A build number of 22000 or higher turns the "10" in the product name into "11", and 21999 does
// not. The last case shows that every "10" in the name is rewritten, the edition's own number too.
TEST(DeviceText, WindowsElevenIsToldByItsBuildNumber) {
  EXPECT_EQ(windowsProductName(QStringLiteral("Windows 10 Pro"), 19045),
            QStringLiteral("Windows 10 Pro"));
  EXPECT_EQ(windowsProductName(QStringLiteral("Windows 10 Pro"), 21999),
            QStringLiteral("Windows 10 Pro"));
  EXPECT_EQ(windowsProductName(QStringLiteral("Windows 10 Pro"), 22000),
            QStringLiteral("Windows 11 Pro"));
  EXPECT_EQ(windowsProductName(QStringLiteral("Windows 10 Enterprise LTSC 10"), 26100),
            QStringLiteral("Windows 11 Enterprise LTSC 11"));
}

// This device gives fixed answers, two of them empty, and a product name that holds a slash of its
// own.
class StaticDevice final : public DeviceInfo {
 public:
  QString productName() const override { return QStringLiteral("GNU/Linux 12"); }
  QString productId() const override { return {}; }
  QString machineId() const override { return QStringLiteral("m1"); }
  QString deviceId() const override { return {}; }
};

TEST(DeviceText, FourPartsJoinedBySlashesEvenWhenEmpty) {
  // The four parts are joined in the order product name, product id, machine id, device id:
  // "GNU/Linux 12" + "/" + "" + "/" + "m1" + "/" + "".
  EXPECT_EQ(deviceText(StaticDevice()), QStringLiteral("GNU/Linux 12//m1/"));
}

// The parent folders are made first because opening the file does not create them. A failed ASSERT
// returns only from this helper, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(LinuxDevice, ReadsOsReleaseAndMachineIdBelowItsRoot) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // PRETTY_NAME holds backslash-escaped quotes, and VERSION_ID is wrapped in single quotes. Both
  // are meant to come back unquoted.
  writeFile(root.filePath("etc/os-release"),
            "NAME=\"Debian GNU/Linux\"\n"
            "PRETTY_NAME=\"Debian \\\"GNU\\\"/Linux 12 (bookworm)\"\n"
            "ID=debian\nVERSION_ID='12'\n");
  writeFile(root.filePath("etc/machine-id"), "0123456789abcdef0123456789abcdef\n");
  const LinuxDeviceInfo info(root.path());
  EXPECT_EQ(info.productName(), QStringLiteral("Debian \"GNU\"/Linux 12 (bookworm)"));
  // The product id is ID, a dash and VERSION_ID: "debian" and "12" give "debian-12".
  EXPECT_EQ(info.productId(), QStringLiteral("debian-12"));
  // The trailing newline of machine-id is not part of the id.
  EXPECT_EQ(info.machineId(), QStringLiteral("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(deviceText(info).count(QLatin1Char('/')), 4);  // three of its own, one in the name
}

TEST(LinuxDevice, FallsBackToVendorFilesAndGivesEmptyPartsWhenNothingIsThere) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // An empty root gives three empty strings rather than a failure.
  EXPECT_EQ(LinuxDeviceInfo(root.path()).productName(), QString());
  EXPECT_EQ(LinuxDeviceInfo(root.path()).productId(), QString());
  EXPECT_EQ(LinuxDeviceInfo(root.path()).machineId(), QString());

  // These are the second places looked in, once the /etc files are missing.
  writeFile(root.filePath("usr/lib/os-release"), "NAME=Arch\nID=arch\n");
  writeFile(root.filePath("var/lib/dbus/machine-id"), "feed\n");
  const LinuxDeviceInfo info(root.path());
  EXPECT_EQ(info.productName(), QStringLiteral("Arch"));  // no PRETTY_NAME
  EXPECT_EQ(info.productId(), QStringLiteral("arch"));    // rolling: no VERSION_ID
  EXPECT_EQ(info.machineId(), QStringLiteral("feed"));
}

// With no root given, the real file system is read, and the results are checked against Qt's own
// readings of the same machine.
TEST(LinuxDevice, ThisMachineAgreesWithQtsOwnReading) {
  const LinuxDeviceInfo info;
  // The pretty name is compared only where /etc/os-release exists.
  if (QFile::exists(QStringLiteral("/etc/os-release"))) {
    EXPECT_EQ(info.productName(), QSysInfo::prettyProductName());
  }
  EXPECT_EQ(info.deviceId(), QString::fromLatin1(QSysInfo::machineUniqueId()));
  // deviceText of the platform's device must equal the four parts of this reading joined by
  // slashes, the device id included.
  EXPECT_EQ(deviceText(DeviceInfo::platform()), info.productName() + '/' + info.productId() + '/' +
                                                    info.machineId() + '/' + info.deviceId());
}

TEST(OssUtil, PolicyIsTheFixedTextAndItsSignatureMatchesOpenssl) {
  // policyText is fixed JSON. policy() is its Base64, which the next lines decode back and check
  // for padding.
  EXPECT_EQ(OssUtil::policyText(),
            QByteArray(R"({"expiration": "2069-05-22T03:15:00.000Z","conditions": )"
                       R"([["content-length-range", 0, 1048576000]]})"));
  EXPECT_EQ(QByteArray::fromBase64(OssUtil::policy().toLatin1()), OssUtil::policyText());
  EXPECT_TRUE(OssUtil::policy().endsWith(QLatin1Char('=')));
  // `openssl dgst -sha1 -hmac testSecret123 -binary | base64` of the policy's Base64 text.
  EXPECT_EQ(OssUtil().getSignature(QStringLiteral("testSecret123")),
            QStringLiteral("7XrsjucsY9y5JPquxqu+HNEv5Rk="));
  // A secret beyond ASCII is keyed by its UTF-8 bytes.
  EXPECT_NE(OssUtil().getSignature(QStringLiteral("秘密")),
            OssUtil().getSignature(QStringLiteral("??")));
}

TEST(OssUtil, ObjectKeyIsUrlMillisecondsLettersAndExtension) {
  // Key shape: "url/", thirteen digits of epoch milliseconds, six ASCII letters, then the
  // extension with its dot, or nothing.
  const QRegularExpression shape(QStringLiteral("^url/(\\d{13})[A-Za-z]{6}(.*)$"));
  struct Case {
    const char* path;
    const char* extension;
  };
  // Only the last dot of the file name counts ("tv.list.txt" gives ".txt"), and a backslash path
  // still yields its extension.
  const Case cases[] = {
      {"/home/u/lists/tv.m3u", ".m3u"},   {"tv.list.txt", ".txt"}, {"/home/u/no_extension", ""},
      {"/home/u/my.lists/tv", ""},  // a dot in a folder name is no extension
      {"C:\\Users\\u\\tv.m3u8", ".m3u8"},
  };
  for (const Case& c : cases) {
    // Reading the clock on both sides of the call brackets the milliseconds written into the key.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString key = OssUtil().getFileUploadName(QString::fromLatin1(c.path));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const QRegularExpressionMatch match = shape.match(key);
    ASSERT_TRUE(match.hasMatch()) << key.toStdString();
    EXPECT_GE(match.captured(1).toLongLong(), before);
    EXPECT_LE(match.captured(1).toLongLong(), after);
    EXPECT_EQ(match.captured(2), QString::fromLatin1(c.extension)) << c.path;
  }
}

TEST(OssUtil, RandomLettersCoverBothCases) {
  QSet<QChar> seen;
  // 400 calls make 2400 letters. Each must be ASCII, and all 52 upper- and lower-case letters must
  // show up.
  for (int i = 0; i < 400; ++i) {
    const QString letters = OssUtil().getRandom();
    ASSERT_EQ(letters.size(), 6);
    for (QChar c : letters) {
      ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << letters.toStdString();
      seen.insert(c);
    }
  }
  EXPECT_EQ(seen.size(), 52);  // 2400 draws miss a letter with odds below 1e-18
}

// Only a forward slash splits the path. A Windows path comes back whole, and a path ending in a
// slash gives an empty name.
TEST(OssUtil, FileNameIsWhatFollowsTheLastSlash) {
  EXPECT_EQ(OssUtil().getFileNameByPath(QStringLiteral("/home/u/tv.m3u")),
            QStringLiteral("tv.m3u"));
  EXPECT_EQ(OssUtil().getFileNameByPath(QStringLiteral("tv.m3u")), QStringLiteral("tv.m3u"));
  EXPECT_EQ(OssUtil().getFileNameByPath(QStringLiteral("C:\\Users\\u\\tv.m3u")),
            QStringLiteral("C:\\Users\\u\\tv.m3u"));
  EXPECT_EQ(OssUtil().getFileNameByPath(QStringLiteral("/home/u/")), QString());
}

}  // namespace
}  // namespace velmaro
