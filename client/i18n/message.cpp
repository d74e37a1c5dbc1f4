/*
 * Looks texts up by locale. An exact language_territory table comes first, then any table of the
 * same language, then en_US, and last the key itself.
 */
#include "i18n/message.h"

namespace velmaro {
namespace {

QString localeTag(const QLocale& locale) {
  // The script takes no part: Chinese in simplified script for China is "zh_CN".
  return QLocale::languageToCode(locale.language()) + QLatin1Char('_') +
         QLocale::territoryToCode(locale.territory());
}

}  // namespace

QString MessageCatalogue::lookup(const std::optional<QLocale>& locale, const QString& key) const {
  // Without a locale every key is shown as it stands.
  if (!locale) return key;
  const auto exact = tables_.constFind(localeTag(*locale));
  if (exact != tables_.constEnd()) {
    const auto text = exact->constFind(key);
    if (text != exact->constEnd()) return *text;
  }
  const QString language = QLocale::languageToCode(locale->language());
  for (auto table = tables_.constBegin(); table != tables_.constEnd(); ++table) {
    // Tables are visited in hash order, so when two tables share a language, which one answers
    // first is unspecified.
    if (table.key().section(QLatin1Char('_'), 0, 0) != language) continue;
    const auto text = table->constFind(key);
    if (text != table->constEnd()) return *text;
  }
  const auto fallback = tables_.constFind(QStringLiteral("en_US"));
  if (fallback != tables_.constEnd()) {
    const auto text = fallback->constFind(key);
    if (text != fallback->constEnd()) return *text;
  }
  // A key missing from every table is shown unchanged.
  return key;
}

Messages::Messages(std::optional<QLocale> locale, const Settings& settings)
    : locale_(std::move(locale)), catalogue_(MessageCatalogue::build(settings)) {}

}  // namespace velmaro
