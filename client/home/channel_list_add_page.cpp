/*
 * A page that creates a channel list, which first needs a name and then a source: a URL, a file,
 * or a share code. Each source asks the server to add the list under name_ and closes the page
 * with the server's answer on success. Any other outcome leaves the page open. Closing without
 * adding, from the title bar, finishes with an empty result.
 */
#include "home/channel_list_add_page.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_navigator.h"
#include "home/file_source_flow.h"
#include "home/source_widgets.h"
#include "i18n/message.h"
#include "model/playlist_channels.h"
#include "model/playlist_download.h"
#include "tool/app_context.h"
#include "tool/feedback.h"
#include "tool/server_api.h"
#include "widget/add_text_dialog.h"
#include "widget/remote_keys.h"
#include "widget/share_add_view.h"

namespace velmaro {
namespace {

constexpr int kMargin = 90;

}  // namespace

ChannelListAddPage::ChannelListAddPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("channelListAddPage"));
  styleSourcePage(this);
  enableDirectionalFocus(this);
  // A share code can arrive as an event at any time while the page is subscribed. It is added
  // under the current name_ without the name check that the buttons apply.
  shareCode_ = AppContext::current().events().on<ChannelShareCodeEvent>(
      [this](const ChannelShareCodeEvent& event) { _addFromShare(event.shareCode); });

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  // An invalid QVariant tells the caller that no list was added.
  page->addWidget(makeTitleBar(this, "add_channel_list", [this] { _close({}); }));

  auto* column = new QVBoxLayout;
  column->setContentsMargins(kMargin, 12, kMargin, 24);
  column->setSpacing(16);
  nameRow_ = new NameRow(this);
  // Shows the starting name; the buttons stay gated until a non-empty name is entered.
  nameRow_->show(name_);
  connect(nameRow_->editButton(), &QPushButton::clicked, this, &ChannelListAddPage::_editName);
  column->addWidget(nameRow_->widget());

  urlButton_ = makeGreyButton(lookupMessage("add_from_url"), this);
  urlButton_->setObjectName(QStringLiteral("addFromUrl"));
  fileButton_ = makeGreyButton(lookupMessage("add_from_file"), this);
  fileButton_->setObjectName(QStringLiteral("addFromFile"));
  shareButton_ = makeGreyButton(lookupMessage("add_from_share"), this);
  shareButton_->setObjectName(QStringLiteral("addFromShare"));
  connect(urlButton_, &QPushButton::clicked, this, [this] {
    // Each source button first checks for a name, and _nameGiven shows a toast when it is missing.
    if (_nameGiven()) _addFromUrl();
  });
  connect(fileButton_, &QPushButton::clicked, this, [this] {
    if (_nameGiven()) _addFromFile();
  });
  connect(shareButton_, &QPushButton::clicked, this, [this] {
    if (_nameGiven()) ShareAddView::open(this);
  });
  column->addWidget(urlButton_);
  column->addWidget(fileButton_);
  column->addWidget(shareButton_);
  column->addStretch(1);
  page->addLayout(column, 1);

  setFocusPolicy(Qt::TabFocus);
  // Focus given to the page lands on the name's edit button.
  setFocusProxy(nameRow_->editButton());
}

ChannelListAddPage::~ChannelListAddPage() { delete nameRow_; }

QPushButton* ChannelListAddPage::editButton() const { return nameRow_->editButton(); }

void ChannelListAddPage::_editName() {
  // The dialog hands back trimmed text, so cancelling or entering only spaces keeps the previous
  // name.
  AddTextDialog::open(this, name_, TextForm::plain, [this](std::optional<QString> text) {
    if (!text || text->isEmpty()) return;
    name_ = *text;
    nameRow_->show(name_);
  });
}

bool ChannelListAddPage::_nameGiven() const {
  if (!name_.isEmpty()) return true;
  AppContext::current().feedback().showToast(lookupMessage("input_name_first"));
  return false;
}

void ChannelListAddPage::_addFromUrl() {
  AddTextDialog::open(this, {}, TextForm::plain, [this](std::optional<QString> text) {
    if (!text || text->isEmpty()) return;
    const QString url = *text;
    // The address is fetched and checked as a channel list here first, so an unreachable or
    // unparsable source never reaches the server. Such a source is dropped without a further call.
    getContentFormUrl(url, this, [this, url](const QByteArray& content) {
      if (content.isEmpty() || !checkChannels(content)) return;
      // Only the name and the address go to the server, not the content fetched here.
      api::myChannelListAddFromUrl(name_, url, this, [this](CallResult<api::ChannelListAnswer> r) {
        if (r.succeeded() && r.value) _close(QVariant::fromValue(*r.value));
      });
    });
  });
}

void ChannelListAddPage::_addFromFile() {
  // Cancelling the file choice shows nothing, and the handler runs only for a file that was
  // prepared.
  prepareFileSource(this,
                    FileSourceStyle{.silentWhenCancelled = true, .md5Field = Md5Field::FileMd5},
                    [this](const StoredPlaylistFile& file) {
                      // The file's bytes are sent as UTF-8 text, together with its address, digest
                      // and share code.
                      api::myChannelListAddFromFile(name_, QString::fromUtf8(file.content),
                                                    file.url, file.digest, file.shareCode, this,
                                                    [this](CallResult<api::ChannelListAnswer> r) {
                                                      if (r.succeeded() && r.value)
                                                        _close(QVariant::fromValue(*r.value));
                                                    });
                    });
}

void ChannelListAddPage::_addFromShare(const QString& shareCode) {
  api::myChannelListAddFromShare(name_, shareCode, this,
                                 [this](CallResult<api::ChannelListAnswer> r) {
                                   if (r.succeeded() && r.value)
                                     _close(QVariant::fromValue(*r.value));
                                 });
}

// Outside a navigator nothing happens, and the page stays where it is.
void ChannelListAddPage::_close(const QVariant& result) {
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this, result);
}

}  // namespace velmaro
