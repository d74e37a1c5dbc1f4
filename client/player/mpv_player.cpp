#include "player/mpv_player.h"

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>
#include <algorithm>
#include <clocale>

#include <QtGui/qguiapplication_platform.h>

namespace velmaro {

namespace {

// What the player relies on; libmpv's own defaults differ for most of these.
const char* const kEngineOptions[][2] = {
    {"vo", "libmpv"},
    {"ytdl", "no"},
    {"gpu-hwdec-interop", "no"},
    {"network-timeout", "5"},
    {"cache", "yes"},
    {"demuxer-max-bytes", "33554432"},
    {"demuxer-max-back-bytes", "33554432"},
    // A live stream cannot seek, but what the cache holds of it can be
    // paused, rewound and played again.
    {"demuxer-seekable-cache", "yes"},
    {"sub-visibility", "no"},
    // Keep the last frame on screen; the end is reported through eof-reached.
    {"keep-open", "yes"},
    // The player gives the picture a 16:9 box and the picture fills it,
    // whatever the stream's own shape.
    {"keepaspect", "no"},
};

// Handed to libavformat as a key/value map: the allowed protocols contain
// commas, which the option's text form would cut.
constexpr char kProtocolWhitelist[] = "udp,rtp,tcp,tls,data,file,http,https,crypto";
// Retries of one HLS segment; FFmpeg before 6.0 ignores the option.
constexpr char kSegmentRetries[] = "5";

constexpr quint64 kEofReached = 1;

void* procAddress(void*, const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  return context ? reinterpret_cast<void*>(context->getProcAddress(QByteArray(name))) : nullptr;
}

// mpv splits a list option at every comma without a backslash before it,
// and drops only such a backslash: other backslashes stay as they are.
QByteArray escapedListItem(QByteArray item) { return item.replace(",", "\\,"); }

void setLavfOptions(mpv_handle* mpv) {
  mpv_node_list list{};
  char* keys[] = {const_cast<char*>("protocol_whitelist"), const_cast<char*>("seg_max_retry")};
  mpv_node values[2]{};
  values[0].format = MPV_FORMAT_STRING;
  values[0].u.string = const_cast<char*>(kProtocolWhitelist);
  values[1].format = MPV_FORMAT_STRING;
  values[1].u.string = const_cast<char*>(kSegmentRetries);
  list.num = 2;
  list.keys = keys;
  list.values = values;
  mpv_node node{};
  node.format = MPV_FORMAT_NODE_MAP;
  node.u.list = &list;
  mpv_set_option(mpv, "demuxer-lavf-o", MPV_FORMAT_NODE, &node);
}

}  // namespace

MpvPlayer::MpvPlayer(const Options& options, QWidget* parent)
    : QOpenGLWidget(parent), options_(options) {
  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  // libmpv refuses to start unless numbers are formatted the C way.
  std::setlocale(LC_NUMERIC, "C");
  cores_[0].mpv = createCore();
  connect(this, &QOpenGLWidget::frameSwapped, this, &MpvPlayer::onSwapped);
}

mpv_handle* MpvPlayer::createCore() {
  mpv_handle* mpv = mpv_create();
  if (!mpv) return nullptr;
  for (const auto& option : kEngineOptions) mpv_set_option_string(mpv, option[0], option[1]);
  setLavfOptions(mpv);
  for (const QString& extra : options_.extra) {
    const qsizetype eq = extra.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    mpv_set_option_string(mpv, extra.left(eq).toUtf8().constData(),
                          extra.mid(eq + 1).toUtf8().constData());
  }
  if (mpv_initialize(mpv) < 0) {
    mpv_terminate_destroy(mpv);
    return nullptr;
  }
  mpv_observe_property(mpv, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
  mpv_set_wakeup_callback(
      mpv,
      [](void* self) {
        QMetaObject::invokeMethod(static_cast<MpvPlayer*>(self), &MpvPlayer::drainEvents,
                                  Qt::QueuedConnection);
      },
      this);
  return mpv;
}

MpvPlayer::~MpvPlayer() {
  release();
  // QOpenGLWidget destroys its context after this destructor; the clean-up
  // must not be called on what is left of this object by then.
  if (QOpenGLContext* gl = context()) disconnect(gl, nullptr, this, nullptr);
}

void MpvPlayer::setListener(Listener listener) { listener_ = std::move(listener); }

bool MpvPlayer::createRenderContext(Core& core) {
  mpv_opengl_init_params glInit{&procAddress, nullptr};
  int advanced = 0;
  QList<mpv_render_param> params{
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
      {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
      {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
  };
#if defined(QT_FEATURE_xcb) && QT_CONFIG(xcb)
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    params.append({MPV_RENDER_PARAM_X11_DISPLAY, x11->display()});
#endif
  params.append({MPV_RENDER_PARAM_INVALID, nullptr});
  if (mpv_render_context_create(&core.render, core.mpv, params.data()) < 0) {
    core.render = nullptr;
    return false;
  }
  mpv_render_context_set_update_callback(
      core.render,
      [](void* self) {
        QMetaObject::invokeMethod(static_cast<MpvPlayer*>(self), &MpvPlayer::scheduleFrame,
                                  Qt::QueuedConnection);
      },
      this);
  return true;
}

void MpvPlayer::initializeGL() {
  Core& core = cores_[active_];
  if (!core.mpv || core.render) return;
  if (!createRenderContext(core)) return;
  drawn_ = active_;
  // The context is recreated when the widget moves to another window; the
  // render contexts must go with the old one.
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &MpvPlayer::freeRenderContexts,
          Qt::DirectConnection);
  if (pendingOpen_) {
    pendingOpen_ = false;
    open(pendingUrl_, pendingHeaders_);
  }
}

void MpvPlayer::makeSpareCore() {
  Core& spare = cores_[1 - active_];
  if (spare.render || !cores_[active_].render || !context()) return;
  if (!spare.mpv) spare.mpv = createCore();
  if (!spare.mpv) return;
  makeCurrent();
  createRenderContext(spare);
  doneCurrent();
}

void MpvPlayer::freeRenderContexts() {
  if (!cores_[0].render && !cores_[1].render) return;
  makeCurrent();
  for (Core& core : cores_) {
    if (!core.render) continue;
    mpv_render_context_set_update_callback(core.render, nullptr, nullptr);
    mpv_render_context_free(core.render);
    core.render = nullptr;
  }
  doneCurrent();
}

void MpvPlayer::dropQueuedFrame(Core& core) {
  if (!core.render || !(mpv_render_context_update(core.render) & MPV_RENDER_UPDATE_FRAME)) return;
  // Taken as drawn and shown, so that the core never waits for it.
  int skip = 1;
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  makeCurrent();
  mpv_render_context_render(core.render, params);
  mpv_render_context_report_swap(core.render);
  doneCurrent();
}

void MpvPlayer::scheduleFrame() {
  // The update can come before the event that the new address is loaded;
  // the events go first, and whatever they set off is settled before this
  // looks at the cores.
  drainEvents();
  for (int i = 0; i < 2; ++i)
    if (i != active_ && i != drawn_) dropQueuedFrame(cores_[i]);
  mpv_render_context* render = cores_[active_].render;
  if (!render) return;
  // By default mpv_render_context_render() draws a frame early and then
  // blocks until the frame's display time, up to 50 ms a frame, and this is
  // the thread that takes the keys, runs the transitions and composes the
  // window. Waiting here on a timer keeps the same display time without it.
  mpv_render_frame_info info{};
  mpv_render_param param{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
  const bool newFrame = mpv_render_context_get_info(render, param) >= 0 &&
                        (info.flags & MPV_RENDER_FRAME_INFO_PRESENT) &&
                        !(info.flags & MPV_RENDER_FRAME_INFO_REDRAW);
  if (newFrame && drawn_ != active_) {
    // mpv keeps the last picture of a stopped address and may hand it on as
    // new when the next address starts; a frame before the new address is
    // loaded is that one, never to be shown.
    if (loaded_)
      drawn_ = active_;
    else
      dropQueuedFrame(cores_[active_]);
  }
  if (drawn_ != active_) {
    // Only the previous core's picture is on screen, redrawn as asked.
    update();
    return;
  }
  const qint64 waitMs = newFrame && info.target_time > 0
                            ? (info.target_time - mpv_get_time_us(cores_[active_].mpv)) / 1000
                            : 0;
  if (waitMs <= 0) {
    frameTimer_.stop();
    update();
  } else if (!frameTimer_.isActive() || frameTimer_.remainingTime() > waitMs) {
    // mpv queues frames at most a fraction of a second ahead; the bound only
    // guards against a clock that jumps.
    frameTimer_.start(static_cast<int>(std::min<qint64>(waitMs, 250)));
  }
}

void MpvPlayer::paintGL() {
  mpv_render_context* render = cores_[drawn_].render;
  if (!render) return;
  frameTimer_.stop();
  const qreal ratio = devicePixelRatioF();
  mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()),
                     static_cast<int>(width() * ratio), static_cast<int>(height() * ratio), 0};
  int flipY = 1;
  int blockForTargetTime = 0;  // scheduleFrame() waited already
  mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                               {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &blockForTargetTime},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  const uint64_t flags = mpv_render_context_update(render);
  mpv_render_context_render(render, params);
  if ((flags & MPV_RENDER_UPDATE_FRAME) && frameObserver_) {
    context()->functions()->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    frameObserver_();
  }
  if ((flags & MPV_RENDER_UPDATE_FRAME) && drawn_ == active_ && playingReported_ &&
      !firstFrameReported_) {
    firstFrameReported_ = true;
    // Told after this frame has been swapped, not from inside the paint; not
    // at all if another address was opened meanwhile (its own frame is due).
    if (listener_.firstFrame)
      QTimer::singleShot(0, this, [this, opened = opens_] {
        if (opened == opens_ && listener_.firstFrame) listener_.firstFrame();
      });
  }
}

void MpvPlayer::onSwapped() {
  if (cores_[drawn_].render) mpv_render_context_report_swap(cores_[drawn_].render);
}

void MpvPlayer::open(const QString& url, const HttpHeaders& headers) {
  if (!cores_[active_].mpv) {
    QTimer::singleShot(0, this, [this] {
      if (listener_.error) listener_.error(QStringLiteral("video engine unavailable"));
    });
    return;
  }
  if (!cores_[active_].render) {
    // mpv would pick a video output of its own if a file loads before the
    // render context exists.
    pendingOpen_ = true;
    pendingUrl_ = url;
    pendingHeaders_ = headers;
    return;
  }
  QByteArray userAgent;
  QByteArray referrer;
  QList<QByteArray> otherHeaders;
  for (const auto& [name, value] : headers) {
    // A line break would end the header and start one of the caller's making.
    if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n'))
      continue;
    if (name.compare("User-Agent", Qt::CaseInsensitive) == 0)
      userAgent = value;
    else if (name.compare("Referer", Qt::CaseInsensitive) == 0)
      referrer = value;
    else
      otherHeaders.append(escapedListItem(name + ": " + value));
  }
  const QByteArray urlBytes = url.toUtf8();
  QByteArray fields = otherHeaders.join(',');

  // Per-file options go in a map: their one-text form is cut at the first comma.
  QList<char*> optionKeys;
  QList<mpv_node> optionValues;
  auto addOption = [&](const char* key, const QByteArray& value) {
    mpv_node node{};
    node.format = MPV_FORMAT_STRING;
    node.u.string = const_cast<char*>(value.constData());
    optionKeys.append(const_cast<char*>(key));
    optionValues.append(node);
  };
  // Per-file options end with their file, so none of them reaches the next
  // address; an address without its own agent gets mpv's default back.
  if (!userAgent.isNull()) addOption("user-agent", userAgent);
  if (!referrer.isNull()) addOption("referrer", referrer);
  if (!fields.isEmpty()) addOption("http-header-fields", fields);
  mpv_node_list options{static_cast<int>(optionKeys.size()), optionValues.data(),
                        optionKeys.data()};

  char* argKeys[] = {const_cast<char*>("name"), const_cast<char*>("url"),
                     const_cast<char*>("flags"), const_cast<char*>("options")};
  mpv_node argValues[4]{};
  argValues[0].format = MPV_FORMAT_STRING;
  argValues[0].u.string = const_cast<char*>("loadfile");
  argValues[1].format = MPV_FORMAT_STRING;
  argValues[1].u.string = const_cast<char*>(urlBytes.constData());
  argValues[2].format = MPV_FORMAT_STRING;
  argValues[2].u.string = const_cast<char*>("replace");
  argValues[3].format = MPV_FORMAT_NODE_MAP;
  argValues[3].u.list = &options;
  mpv_node_list args{4, argValues, argKeys};
  mpv_node command{};
  command.format = MPV_FORMAT_NODE_MAP;
  command.u.list = &args;

  if (cores_[active_].used && cores_[1 - active_].render) {
    // The old address shuts down in its own mpv while the other one opens
    // the new address; nothing of the old one is reported any more.
    const char* stop[] = {"stop", nullptr};
    mpv_command_async(cores_[active_].mpv, 0, stop);
    cores_[active_].used = false;
    active_ = 1 - active_;
    // A frame it queued before its own stop is of an address long gone.
    dropQueuedFrame(cores_[active_]);
  }
  Core& core = cores_[active_];
  core.used = true;
  if (shifted_) {
    // An mpv keeps its pause for the files after: a new channel plays.
    for (Core& each : cores_) {
      if (each.mpv) mpv_set_property_string(each.mpv, "pause", "no");
    }
    shifted_ = false;
  }
  liveLag_.reset();
  started_ = false;
  loaded_ = false;
  playingReported_ = false;
  firstFrameReported_ = false;
  ++opens_;
  completedReported_ = false;
  currentEntry_ = -1;
  mpv_node result{};
  if (mpv_command_node(core.mpv, &command, &result) < 0) {
    QTimer::singleShot(0, this, [this] {
      if (listener_.error) listener_.error(QStringLiteral("loadfile refused"));
    });
    return;
  }
  if (result.format == MPV_FORMAT_NODE_MAP) {
    for (int i = 0; i < result.u.list->num; ++i) {
      if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
          result.u.list->values[i].format == MPV_FORMAT_INT64)
        currentEntry_ = result.u.list->values[i].u.int64;
    }
  }
  mpv_free_node_contents(&result);
}

void MpvPlayer::drainEvents() {
  for (int i = 0; i < 2; ++i) {
    while (mpv_handle* mpv = cores_[i].mpv) {
      mpv_event* event = mpv_wait_event(mpv, 0);
      if (event->event_id == MPV_EVENT_NONE) break;
      // The other mpv is shutting down an address that is no longer wanted.
      if (i == active_) handleEvent(*event);
    }
  }
}

void MpvPlayer::handleEvent(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_START_FILE: {
      const auto* start = static_cast<const mpv_event_start_file*>(event.data);
      if (currentEntry_ < 0 || start->playlist_entry_id == currentEntry_) started_ = true;
      break;
    }
    case MPV_EVENT_FILE_LOADED:
      if (started_) loaded_ = true;
      break;
    case MPV_EVENT_PLAYBACK_RESTART:
      if (started_ && !playingReported_) {
        playingReported_ = true;
        if (options_.alternate) QTimer::singleShot(0, this, &MpvPlayer::makeSpareCore);
        if (listener_.playing) listener_.playing(true);
      }
      break;
    case MPV_EVENT_END_FILE: {
      const auto* end = static_cast<const mpv_event_end_file*>(event.data);
      if (currentEntry_ >= 0 && end->playlist_entry_id != currentEntry_) break;
      if (!started_) break;
      started_ = false;
      if (end->reason == MPV_END_FILE_REASON_ERROR) {
        if (playingReported_ && listener_.playing) listener_.playing(false);
        const char* text = mpv_error_string(end->error);
        if (listener_.error) listener_.error(QString::fromUtf8(text && *text ? text : "error"));
      } else if (end->reason == MPV_END_FILE_REASON_EOF && !completedReported_) {
        completedReported_ = true;
        if (listener_.completed) listener_.completed(true);
      }
      break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* property = static_cast<const mpv_event_property*>(event.data);
      if (event.reply_userdata == kEofReached && property->format == MPV_FORMAT_FLAG &&
          *static_cast<int*>(property->data) && playingReported_ && !completedReported_) {
        completedReported_ = true;
        if (listener_.completed) listener_.completed(true);
      }
      break;
    }
    default:
      break;
  }
}

void MpvPlayer::release() {
  listener_ = {};
  frameObserver_ = nullptr;
  pendingOpen_ = false;
  frameTimer_.stop();
  for (Core& core : cores_)
    if (core.mpv) mpv_set_wakeup_callback(core.mpv, nullptr, nullptr);
  // The render contexts must be gone before the cores they draw.
  freeRenderContexts();
  for (Core& core : cores_) {
    if (!core.mpv) continue;
    mpv_terminate_destroy(core.mpv);
    core.mpv = nullptr;
    core.used = false;
  }
}

}  // namespace velmaro
