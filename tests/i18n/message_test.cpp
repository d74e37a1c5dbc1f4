/*
 * Checks MessageCatalogue, which build() fills from Settings with one message table per supported
 * locale, and whose lookup() chooses a table by locale and falls back to the key itself. The
 * deployment's website and contact address are written into some texts when the catalogue is
 * built. AppContext holds a catalogue tied to the locale it was given at construction, and that
 * locale stays fixed for the run.
 */
#include "i18n/message.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "context/app_context.h"
#include "model/preference_store.h"
#include "velmaro/settings.h"

namespace velmaro {
namespace {

TEST(Messages, BothTablesHoldTheSameKeys) {
  const MessageCatalogue catalogue = MessageCatalogue::build(Settings::fromBuild());
  // Exactly two tables exist, en_US and zh_CN. The English table holds 133 keys, and the Chinese
  // one must hold the same set, each with non-empty text.
  ASSERT_EQ(catalogue.tables().size(), 2);
  const auto& en = catalogue.tables().value(QStringLiteral("en_US"));
  const auto& zh = catalogue.tables().value(QStringLiteral("zh_CN"));
  EXPECT_EQ(en.size(), 133);
  QStringList enKeys = en.keys();
  QStringList zhKeys = zh.keys();
  // Sorting makes the comparison independent of the order in which keys() lists them.
  enKeys.sort();
  zhKeys.sort();
  EXPECT_EQ(enKeys, zhKeys);
  for (const QString& key : enKeys) {
    EXPECT_FALSE(en.value(key).isEmpty()) << key.toStdString();
    EXPECT_FALSE(zh.value(key).isEmpty()) << key.toStdString();
  }
}

TEST(Messages, LookupFollowsLocaleSteps) {
  const MessageCatalogue catalogue = MessageCatalogue::build(Settings::fromBuild());
  struct Case {
    std::optional<QLocale> locale;
    const char* key;
    QString expected;
  };
  const QLocale zhHantHk(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::HongKong);
  // Every Chinese locale tried, including Taiwan and traditional script in Hong Kong, reads the
  // zh_CN table, and English for the United Kingdom reads en_US. A German locale, no locale at
  // all, or a key missing from the table returns the key unchanged.
  const Case cases[] = {
      {QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China), "login",
       QStringLiteral("登录")},
      {QLocale(QLocale::Chinese, QLocale::Taiwan), "login", QStringLiteral("登录")},
      {zhHantHk, "switch_source", QStringLiteral("切换源")},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "login", QStringLiteral("Login")},
      {QLocale(QLocale::German, QLocale::Germany), "cancel", QStringLiteral("cancel")},
      {QLocale(QLocale::English, QLocale::UnitedStates), "password_length_needs_to_be_6-10",
       QStringLiteral("password length needs to be 6-10")},
      {std::nullopt, "login", QStringLiteral("login")},
      {QLocale(QLocale::Chinese, QLocale::China), "no_such_key", QStringLiteral("no_such_key")},
      {QLocale(QLocale::English, QLocale::UnitedStates), "Login", QStringLiteral("Login")},
      {QLocale(QLocale::Chinese, QLocale::China), "done", QStringLiteral("确定")},
      {QLocale(QLocale::English, QLocale::UnitedStates), "share_code_cannnot_be_empty",
       QStringLiteral("Share Code Cannot Be empty")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalogue.lookup(c.locale, QString::fromLatin1(c.key)), c.expected)
        << c.key << " " << (c.locale ? c.locale->name().toStdString() : "none");
  }
}

TEST(Messages, TwoLineTextsBreakWithCarriageReturnLineFeed) {
  const MessageCatalogue catalogue = MessageCatalogue::build(Settings::fromBuild());
  const QString en = catalogue.lookup(QLocale(QLocale::English, QLocale::UnitedStates),
                                      QStringLiteral("refresh_channel_list_now"));
  const QString zh = catalogue.lookup(QLocale(QLocale::Chinese, QLocale::China),
                                      QStringLiteral("refresh_channel_list_now"));
  // The two lines are joined by a carriage return and line feed, not a bare line feed.
  EXPECT_EQ(en, QStringLiteral("Detected updates to the current playlist. \r\nReload now?"));
  EXPECT_EQ(zh, QStringLiteral("检测到当前播放源有更新，\r\n是否重新加载？"));
}

TEST(Messages, DeploymentSettingsEnterFourTexts) {
  Settings settings = Settings::fromBuild();
  settings.websiteUrl = "https://tv.example";
  settings.contactEmail = "help@tv.example";
  const MessageCatalogue catalogue = MessageCatalogue::build(settings);
  const QLocale en(QLocale::English, QLocale::UnitedStates);
  const QLocale zh(QLocale::Chinese, QLocale::China);
  // The URL texts append a per-language page to websiteUrl. The other two place the setting inside
  // a sentence in each language.
  const std::tuple<const char*, QString, QString> cases[] = {
      {"privacy_url", "https://tv.example/privacy-en.html", "https://tv.example/privacy-cn.html"},
      {"instructions_url", "https://tv.example/instructions-en.html",
       "https://tv.example/instructions-cn.html"},
      {"update_url", "Donwload URL https://tv.example",
       QStringLiteral("请到https://tv.example下载")},
      {"contact_email", "Send Email To help@tv.example",
       QStringLiteral("请发邮件至help@tv.example")},
  };
  for (const auto& [key, english, chinese] : cases) {
    EXPECT_EQ(catalogue.lookup(en, QString::fromLatin1(key)), english) << key;
    EXPECT_EQ(catalogue.lookup(zh, QString::fromLatin1(key)), chinese) << key;
  }
}

TEST(Messages, TheContextsLocaleIsFixedForTheRun) {
  QTemporaryDir dir;
  PreferenceStore store(dir.filePath(QStringLiteral("store.db")));
  {
    const AppContext chinese(store, Settings::fromBuild(),
                             QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(chinese.messages().lookup("yes"), QStringLiteral("是"));
    // Changing the process default locale after construction leaves the context's lookups in
    // Chinese.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(chinese.messages().lookup("yes"), QStringLiteral("是"));
  }
  // A context built with no locale returns keys unchanged.
  const AppContext none(store, Settings::fromBuild(), std::nullopt);
  EXPECT_EQ(none.messages().lookup("yes"), QStringLiteral("yes"));
}

}  // namespace
}  // namespace velmaro
