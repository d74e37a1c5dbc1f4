/*
 * Builds the catalogue's en_US and zh_CN tables from messageEntries, both keyed by each entry's
 * key. A key listed twice keeps its last entry's texts, since insert replaces.
 */
#include "i18n/message.h"

#include <QHash>

#include "i18n/message_entries.h"

namespace velmaro {

MessageCatalogue MessageCatalogue::build(const Settings& settings) {
  MessageCatalogue catalogue;
  QHash<QString, QString> en;
  QHash<QString, QString> zh;
  for (const MessageEntry& e : messageEntries(settings)) {
    en.insert(QString::fromLatin1(e.key), QString::fromStdString(e.en));
    zh.insert(QString::fromLatin1(e.key), QString::fromStdString(e.zh));
  }
  catalogue.tables_.insert(QStringLiteral("en_US"), en);
  catalogue.tables_.insert(QStringLiteral("zh_CN"), zh);
  return catalogue;
}

}  // namespace velmaro
