/*
 * Builds the page that creates a channel list: a title bar, a name row, and three grey buttons for
 * URL, file and share code. Each route first needs a name, checked by _nameGiven. Each route then
 * ends in a server call that carries name_, and on success with a value the page closes with the
 * ChannelListAnswer as result. The share route has two steps: the button opens ShareAddView, and
 * the code itself arrives later as a ChannelShareCodeEvent on the event bus, handled by
 * _addFromShare. The back action closes with an empty QVariant.
 */
#include "sources/channel_list_add_page.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "context/app_context.h"
#include "context/feedback.h"
#include "i18n/message.h"
#include "kit/add_text_dialog.h"
#include "kit/app_navigator.h"
#include "kit/remote_keys.h"
#include "playlist/playlist_channels.h"
#include "playlist/playlist_download.h"
#include "sources/file_source_flow.h"
#include "sources/share_add_view.h"
#include "sources/source_widgets.h"
#include "tool/server_api.h"

namespace velmaro {
namespace {

constexpr int kMargin = 90;

}  // namespace

ChannelListAddPage::ChannelListAddPage(AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("channelListAddPage"));
  styleSourcePage(this);
  enableDirectionalFocus(this);
  // The subscription is kept in shareCode_; each ChannelShareCodeEvent it receives starts an add
  // with the current name_.
  shareCode_ = context_.events().on<ChannelShareCodeEvent>(
      [this](const ChannelShareCodeEvent& event) { _addFromShare(event.shareCode); });

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(
      makeTitleBar(this, context_.messages().lookup("add_channel_list"), [this] { _close({}); }));

  auto* column = new QVBoxLayout;
  column->setContentsMargins(kMargin, 12, kMargin, 24);
  column->setSpacing(16);
  nameRow_ = new NameRow(context_.messages(), this);
  // The row starts from name_, which is empty for a new list.
  nameRow_->show(name_);
  connect(nameRow_->editButton(), &QPushButton::clicked, this, &ChannelListAddPage::_editName);
  column->addWidget(nameRow_->widget());

  urlButton_ = makeGreyButton(context_.messages().lookup("add_from_url"), this);
  urlButton_->setObjectName(QStringLiteral("addFromUrl"));
  fileButton_ = makeGreyButton(context_.messages().lookup("add_from_file"), this);
  fileButton_->setObjectName(QStringLiteral("addFromFile"));
  shareButton_ = makeGreyButton(context_.messages().lookup("add_from_share"), this);
  shareButton_->setObjectName(QStringLiteral("addFromShare"));
  connect(urlButton_, &QPushButton::clicked, this, [this] {
    // _nameGiven shows the "input_name_first" toast and returns false while name_ is empty, so no
    // dialog or request starts.
    if (_nameGiven()) _addFromUrl();
  });
  connect(fileButton_, &QPushButton::clicked, this, [this] {
    if (_nameGiven()) _addFromFile();
  });
  connect(shareButton_, &QPushButton::clicked, this, [this] {
    if (_nameGiven()) ShareAddView::open(this, context_);
  });
  column->addWidget(urlButton_);
  column->addWidget(fileButton_);
  column->addWidget(shareButton_);
  column->addStretch(1);
  page->addLayout(column, 1);

  // TabFocus together with the focus proxy makes focusing the page land on the name row's edit
  // button.
  setFocusPolicy(Qt::TabFocus);
  setFocusProxy(nameRow_->editButton());
}

// The name row is created with new in the constructor and deleted here.
ChannelListAddPage::~ChannelListAddPage() { delete nameRow_; }

QPushButton* ChannelListAddPage::editButton() const { return nameRow_->editButton(); }

void ChannelListAddPage::_editName() {
  AddTextDialog::open(this, context_.messages(), name_, TextForm::plain,
                      [this](std::optional<QString> text) {
                        // A cancelled dialog (no value) or empty text keeps the old name, so once
                        // a name is given it cannot be set back to empty here.
                        if (!text || text->isEmpty()) return;
                        name_ = *text;
                        nameRow_->show(name_);
                      });
}

bool ChannelListAddPage::_nameGiven() const {
  if (!name_.isEmpty()) return true;
  context_.feedback().showToast(context_.messages().lookup("input_name_first"));
  return false;
}

void ChannelListAddPage::_addFromUrl() {
  AddTextDialog::open(
      this, context_.messages(), {}, TextForm::plain, [this](std::optional<QString> text) {
        if (!text || text->isEmpty()) return;
        const QString url = *text;
        // The URL's content is fetched and checked before the server is told; an empty download
        // ends the flow without a message.
        getContentFormUrl(context_, url, this, [this, url](const QByteArray& content) {
          if (content.isEmpty()) return;
          // A failing outcome converts to false and names the message key for its toast; the
          // server call is then skipped.
          if (const ChannelsOutcome checked =
                  checkChannels(content, context_.messages(), context_.cipher());
              !checked) {
            context_.feedback().showToast(context_.messages().lookup(checked.toastKey()));
            return;
          }
          // name_ is read at this point, after the download and check, not when the URL dialog
          // closed.
          api::myChannelListAddFromUrl(context_, name_, url, this,
                                       [this](CallResult<api::ChannelListAnswer> r) {
                                         if (r.succeeded() && r.value)
                                           _close(QVariant::fromValue(*r.value));
                                       });
        });
      });
}

void ChannelListAddPage::_addFromFile() {
  // Here a cancelled file choice stays silent and the digest goes in the FileMd5 field, unlike the
  // edit page.
  prepareFileSource(context_, this,
                    FileSourceStyle{.silentWhenCancelled = true, .md5Field = Md5Field::FileMd5},
                    [this](const StoredPlaylistFile& file) {
                      // The file's bytes are decoded as UTF-8 and sent with its url, digest and
                      // share code.
                      api::myChannelListAddFromFile(
                          context_, name_, QString::fromUtf8(file.content), file.url, file.digest,
                          file.shareCode, this, [this](CallResult<api::ChannelListAnswer> r) {
                            if (r.succeeded() && r.value) _close(QVariant::fromValue(*r.value));
                          });
                    });
}

// This runs from the event subscription; the name check happened before ShareAddView opened, and
// name_ is sent as it stands.
void ChannelListAddPage::_addFromShare(const QString& shareCode) {
  api::myChannelListAddFromShare(context_, name_, shareCode, this,
                                 [this](CallResult<api::ChannelListAnswer> r) {
                                   if (r.succeeded() && r.value)
                                     _close(QVariant::fromValue(*r.value));
                                 });
}

// With no navigator above the page, nothing happens.
void ChannelListAddPage::_close(const QVariant& result) {
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this, result);
}

}  // namespace velmaro
