#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmaro {

// The two text tables, keyed by locale tag ("en_US", "zh_CN").
class MessageCatalogue {
 public:
  static MessageCatalogue build();  // from the current deployment settings
  const QHash<QString, QHash<QString, QString>>& tables() const { return tables_; }
  // Steps of the lookup: exact tag, then language, then the en_US fallback, then the key.
  QString lookup(const std::optional<QLocale>& locale, const QString& key) const;

 private:
  QHash<QString, QHash<QString, QString>> tables_;
};

// Process-wide catalogue and locale, fixed once at start-up.
class Messages {
 public:
  // Builds the catalogue and records the locale; called once by the shell.
  static void install(std::optional<QLocale> locale);
  static const std::optional<QLocale>& currentLocale();
  static const MessageCatalogue& catalogue();
};

QString lookupMessage(const QString& key);
inline QString lookupMessage(const char* key) { return lookupMessage(QString::fromLatin1(key)); }

}  // namespace velmaro
