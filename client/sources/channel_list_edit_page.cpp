/*
 * Builds the page that changes an existing channel list: a title bar, a name row, and a
 * file-replace button for lists whose origin code is the local-file one. Renaming and replacing
 * each send one server request with the list's id. A successful answer with a value closes the
 * page with the returned ChannelListAnswer, and back closes with an empty QVariant. name_ starts
 * as the list's stored name.
 */
#include "sources/channel_list_edit_page.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "context/app_context.h"
#include "context/feedback.h"
#include "i18n/message.h"
#include "kit/add_text_dialog.h"
#include "kit/app_navigator.h"
#include "kit/remote_keys.h"
#include "sources/file_source_flow.h"
#include "sources/source_widgets.h"
#include "tool/server_api.h"
#include "velmaro/protocol.h"

namespace velmaro {
namespace {

constexpr int kMargin = 90;

}  // namespace

ChannelListEditPage::ChannelListEditPage(AppContext& context, MyChannelList myChannelList,
                                         QWidget* parent)
    : QWidget(parent),
      context_(context),
      myChannelList_(std::move(myChannelList)),
      name_(myChannelList_.name) {
  setObjectName(QStringLiteral("channelListEditPage"));
  styleSourcePage(this);
  enableDirectionalFocus(this);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(makeTitleBar(this, context_.messages().lookup("edit"), [this] { _close({}); }));

  auto* column = new QVBoxLayout;
  column->setContentsMargins(kMargin, 12, kMargin, 24);
  column->setSpacing(16);
  nameRow_ = new NameRow(context_.messages(), this);
  nameRow_->show(name_);
  connect(nameRow_->editButton(), &QPushButton::clicked, this, &ChannelListEditPage::_rename);
  column->addWidget(nameRow_->widget());
  // Only local-file lists get the button, so fileButton_ stays null for the others.
  if (myChannelList_.from == protocol::code(protocol::Origin::LocalFile)) {
    fileButton_ = makeGreyButton(context_.messages().lookup("add_from_file"), this);
    fileButton_->setObjectName(QStringLiteral("addFromFile"));
    connect(fileButton_, &QPushButton::clicked, this, &ChannelListEditPage::_replaceFile);
    column->addWidget(fileButton_);
  }
  column->addStretch(1);
  page->addLayout(column, 1);

  // Focusing the page lands on the name row's edit button through the focus proxy.
  setFocusPolicy(Qt::TabFocus);
  setFocusProxy(nameRow_->editButton());
}

ChannelListEditPage::~ChannelListEditPage() { delete nameRow_; }

QPushButton* ChannelListEditPage::editButton() const { return nameRow_->editButton(); }

void ChannelListEditPage::_rename() {
  AddTextDialog::open(this, context_.messages(), name_, TextForm::plain,
                      [this](std::optional<QString> text) {
                        // Cancel or empty text keeps the old name and sends nothing.
                        if (!text || text->isEmpty()) return;
                        name_ = *text;
                        nameRow_->show(name_);
                        // The row shows the new name at once; the page closes only when the server
                        // accepts it.
                        _editName();
                      });
}

void ChannelListEditPage::_editName() {
  api::myChannelListEditName(context_, myChannelList_.id, name_, this,
                             [this](CallResult<api::ChannelListAnswer> r) {
                               if (r.succeeded() && r.value) _close(QVariant::fromValue(*r.value));
                             });
}

void ChannelListEditPage::_replaceFile() {
  // name_ can be empty here only if the list's stored name was empty, since _rename never stores
  // empty text.
  if (name_.isEmpty()) {
    context_.feedback().showToast(context_.messages().lookup("input_name_first"));
    return;
  }
  // Here a cancelled choice is not silent and the digest uses the Md5 field; only the url and
  // digest are passed on, not the content or share code.
  prepareFileSource(
      context_, this, FileSourceStyle{.silentWhenCancelled = false, .md5Field = Md5Field::Md5},
      [this](const StoredPlaylistFile& file) { _channelListEditFromFile(file.url, file.digest); });
}

void ChannelListEditPage::_channelListEditFromFile(const QString& url, const QString& fileMd5) {
  api::myChannelListEditFromFile(context_, myChannelList_.id, url, fileMd5, this,
                                 [this](CallResult<api::ChannelListAnswer> r) {
                                   if (r.succeeded() && r.value)
                                     _close(QVariant::fromValue(*r.value));
                                 });
}

// With no navigator above the page, nothing happens.
void ChannelListEditPage::_close(const QVariant& result) {
  if (AppNavigator* nav = AppNavigator::of(this)) nav->finish(this, result);
}

}  // namespace velmaro
