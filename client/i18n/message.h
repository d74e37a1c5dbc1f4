#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmaro {

struct Settings;

// The two text tables, keyed by locale tag ("en_US", "zh_CN").
class MessageCatalogue {
 public:
  static MessageCatalogue build(const Settings& settings);  // names its site and address
  const QHash<QString, QHash<QString, QString>>& tables() const { return tables_; }
  // Steps of the lookup: exact tag, then language, then the en_US fallback, then the key.
  QString lookup(const std::optional<QLocale>& locale, const QString& key) const;

 private:
  QHash<QString, QHash<QString, QString>> tables_;
};

// The texts of one run: the catalogue and the locale they are shown in. No
// locale shows every key as it is.
class Messages {
 public:
  Messages(std::optional<QLocale> locale, const Settings& settings);
  const std::optional<QLocale>& locale() const { return locale_; }
  const MessageCatalogue& catalogue() const { return catalogue_; }
  QString lookup(const QString& key) const { return catalogue_.lookup(locale_, key); }
  QString lookup(const char* key) const { return lookup(QString::fromLatin1(key)); }

 private:
  std::optional<QLocale> locale_;
  MessageCatalogue catalogue_;
};

}  // namespace velmaro
