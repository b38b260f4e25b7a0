/*
 * Shows a category's registrations on the left and the catalogue search with its enrolment on the
 * right. Delegates paint the rows and report button presses, which become core calls; after a
 * success the store is reloaded, and its signals bring the new rows to showRegistrations. The set
 * running_ holds the keys of changes under way, and both the buttons and the delegates read it to
 * disable themselves. The choice of players lives in selected_, and the search list's highlight is
 * only a copy of it, rebuilt by syncSelection. A change to selected_ or running_ must therefore be
 * followed by refreshButtons, directly or through syncSelection.
 */
#include "app/ui/category/category_players.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/kit/core_words.hpp"
#include "app/ui/category/category_view.hpp"
#include "app/ui/category/new_player_sheet.hpp"
#include "app/ui/style/flow_layout.hpp"
#include "app/ui/style/symbols.hpp"
#include "app/ui/style/text_line.hpp"

namespace quelvas::ui {

namespace {

// An approved row keeps this width for the seed, so its text starts 26 + 8 = 34 pixels from the
// row's left edge.
constexpr int kSeedWidth = 26;
constexpr int kGap = 8;
// The search list's height, and the least it gives up to a failure's banner
// and button so that the row of "Inscribir" stays where it is.
constexpr int kListHeight = 340;
constexpr int kLeastListHeight = 280;

QFont detailFont() { return ui::font(TextStyle::caption); }
QFont buttonFont() { return ui::font(TextStyle::callout); }

// Two lines of text with one pixel between them. paintPlayerLine lays its lines out by the same
// sum, so a change to one needs the other.
int playerLineHeight() { return lineHeight(QApplication::font()) + 1 + lineHeight(detailFont()); }

const QString kEnrolledMark = QStringLiteral("inscrito");

// The row as one sentence: the name and the detail line.
QString registrationText(const wire::Registration& r) {
  const QString detail = kit::playerDetail(r.player);
  return detail.isEmpty() ? kit::qs(r.player.name) : kit::qs(r.player.name) + QStringLiteral(", ") + detail;
}

const QString kApprove = QStringLiteral("Aprobar");
const QString kReject = QStringLiteral("Rechazar");
const QString kRemove = QStringLiteral("Quitar de la categoría");

QLabel* titleLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  // With Qt's automatic format, text that looks like markup would be rendered as rich text.
  l->setTextFormat(Qt::PlainText);
  setTextStyle(l, TextStyle::title3, QFont::Bold);
  setTextTone(l, Tone::ink);
  return l;
}

// A titled card of the left column: the title, then the content on a card.
QWidget* listCard(QLabel* title, QWidget* content, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  // The layouts reparent the title to the box and the content to the card, so hiding the returned
  // box hides all of it at once.
  col->addWidget(title);
  auto* card = new Card(box);
  auto* inner = new QVBoxLayout(card);
  inner->setContentsMargins(14, 14, 14, 14);
  inner->setSpacing(2);
  inner->addWidget(content);
  col->addWidget(card);
  return box;
}

// The arguments come by value so that the coroutine's frame owns them while it is suspended;
// references could dangle by then. The result is brought to kit::Done, the type that runChange
// expects from either kind of change.
QCoro::Task<kit::Done> reviewCall(kit::Api api, QString id, QString status) {
  co_return co_await succeeded(api.reviewRegistration(id, status));
}
QCoro::Task<kit::Done> removeCall(kit::Api api, QString id) { co_return co_await api.deleteRegistration(id); }

}  // namespace

// Centres the two lines in the rectangle: with a height of 50 and 40 of text they start 5 pixels
// below its top. The painter's font and pen are left changed, so callers save and restore it
// around the call.
void paintPlayerLine(QPainter* p, const QRect& r, const wire::Player& player, bool enabled) {
  const QFont name = QApplication::font();
  const int nameHeight = lineHeight(name);
  const int top = r.top() + (r.height() - playerLineHeight()) / 2;
  p->setFont(name);
  p->setPen(enabled ? Palette::ink() : Palette::inkFaint());
  paintLine(p, QRect(r.left(), top, r.width(), nameHeight), Qt::AlignLeft, kit::qs(player.name));
  p->setFont(detailFont());
  p->setPen(Palette::inkMuted());
  paintLine(p, QRect(r.left(), top + nameHeight + 1, r.width(), lineHeight(detailFont())), Qt::AlignLeft,
            kit::playerDetail(player));
}

// Returns false when the event is no tooltip, falls outside the text or nothing was cut, so that
// the caller can go on to its own handling. The rectangle must be the one the line was painted in,
// or the test for a cut text gives a wrong answer.
bool tipPlayerLine(QHelpEvent* e, QAbstractItemView* v, const QRect& r, const wire::Player& player) {
  if (e->type() != QEvent::ToolTip || !r.contains(e->pos())) return false;
  const QString name = kit::qs(player.name), detail = kit::playerDetail(player);
  if (elide(QApplication::font(), name, r.width()) == name && elide(detailFont(), detail, r.width()) == detail) {
    return false;
  }
  // Given the view and the rectangle, Qt hides the tip as soon as the cursor leaves the line.
  QToolTip::showText(e->globalPos(), wholeTextTip(detail.isEmpty() ? name : name + u'\n' + detail), v, r);
  return true;
}

// ---- RegistrationDelegate ----

RegistrationDelegate::RegistrationDelegate(Kind kind, QObject* parent) : QStyledItemDelegate(parent), kind_(kind) {}

// The 26 pixels are a floor for small fonts. With 33 pixels of text a pending row is 33 + 8 = 41
// high and an approved one 39.
QSize RegistrationDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  int pad = kind_ == Kind::pending ? 4 : 3;
  return {200, std::max(playerLineHeight(), 26) + 2 * pad};
}

// The one source of the buttons' places: painting, clicks, tooltips and the width left for the
// text all go by it. Button 0 is approve, or remove in an approved row, and button 1 is reject.
QRect RegistrationDelegate::buttonRect(const QRect& row, int n) const {
  if (kind_ == Kind::approved) return {row.right() - 22, row.center().y() - 11, 22, 22};
  QFontMetrics fm(buttonFont());
  int approve = fm.horizontalAdvance(kApprove) + 20;
  int reject = fm.horizontalAdvance(kReject) + 20;
  int h = fm.height() + 8;
  int y = row.center().y() - h / 2;
  // QRect::right() is the last pixel inside, hence the + 1. If the row ends at 299 and reject is
  // 80 wide, it covers 220 to 299; approve, 70 wide, then starts at 220 - 6 - 70 = 144.
  QRect rejectRect(row.right() - reject + 1, y, reject, h);
  if (n == 1) return rejectRect;
  return {rejectRect.left() - 6 - approve, y, approve, h};
}

void RegistrationDelegate::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  // The cast is unchecked: the view's model must be the RegistrationModel itself, and a proxy
  // model in between would break it.
  auto* model = static_cast<const RegistrationModel*>(i.model());
  const auto& reg = model->at(i.row());
  // An unset busy means that no row is disabled.
  bool disabled = busy && busy(kit::qs(reg.id));
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  QRect r = o.rect;
  const bool focused = o.state & QStyle::State_HasFocus;
  if (focused) {
    QColor focus = Palette::brandStrong();
    focus.setAlphaF(0.12f);
    p->fillRect(r, focus);
  }
  if (kind_ == Kind::approved) {
    p->setFont(ui::font(TextStyle::callout));
    p->setPen(Palette::inkMuted());
    p->drawText(QRect(r.left(), r.top(), kSeedWidth, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                reg.seed ? QString::number(*reg.seed) : QStringLiteral("—"));
  }
  paintPlayerLine(p, lineRect(r), reg.player);

  if (buttons() == 0) {  // a frozen category: nothing to approve, reject or remove
    p->restore();
    return;
  }
  if (kind_ == Kind::pending) {
    const QStringList captions{kApprove, kReject};
    for (int n = 0; n < 2; ++n) {
      QStyleOptionButton b;
      b.rect = buttonRect(r, n);
      b.text = captions[n];
      b.state = QStyle::State_Raised | (disabled ? QStyle::State_None : QStyle::State_Enabled);
      b.palette = o.palette;
      b.fontMetrics = QFontMetrics(buttonFont());
      // The caption is drawn with the painter's font, which has to match the one buttonRect
      // measured, or the text may not fit its button.
      p->setFont(buttonFont());
      const QWidget* w = o.widget;
      (w ? w->style() : QApplication::style())->drawControl(QStyle::CE_PushButton, &b, p, w);
    }
  } else {
    QColor c = Palette::inkMuted();
    if (disabled) c.setAlphaF(0.4f);
    QRect b = buttonRect(r, 0);
    // The 22 pixel box less 3 on either side leaves 16, the size asked of the symbol, so the
    // pixmap is not scaled in logical pixels.
    p->drawPixmap(b.adjusted(3, 3, -3, -3), symbolPixmap(u"minus.circle", 16, c, p->device()->devicePixelRatioF()));
  }
  if (focused) {
    const auto* list = qobject_cast<const ButtonRowList*>(o.widget);
    // The list's key button is capped at the last button of this row kind, so a value of 1 becomes
    // 0 where there is one button. The early return above keeps buttons() - 1 from being negative
    // here.
    paintFocusRing(p, buttonRect(r, list ? std::min(list->keyButton(), buttons() - 1) : 0));
  }
  p->restore();
}

// The order must follow buttonRect's numbering, since the position in this list is the n that
// pressRowButton passes on.
QList<RowButtons::Button> RegistrationDelegate::rowButtons(const QModelIndex& index) const {
  const auto& reg = static_cast<const RegistrationModel*>(index.model())->at(index.row());
  const bool enabled = !(busy && busy(kit::qs(reg.id)));
  if (buttons() == 0) return {};
  if (kind_ == Kind::approved) return {{kRemove, enabled}};
  return {{kApprove, enabled}, {kReject, enabled}};
}

// Sends the same signal as a mouse click, so both ways end in review or remove, which check again
// that the registration is not already being changed.
void RegistrationDelegate::pressRowButton(const QModelIndex& index, int n) { emit pressed(index.row(), n); }

// A click counts on the release of the left button. A press or double click over a button is
// consumed without effect, so the base delegate does not handle it as one on the row.
bool RegistrationDelegate::editorEvent(QEvent* e, QAbstractItemModel* m, const QStyleOptionViewItem& o,
                                       const QModelIndex& i) {
  if (e->type() != QEvent::MouseButtonRelease && e->type() != QEvent::MouseButtonPress &&
      e->type() != QEvent::MouseButtonDblClick) {
    return QStyledItemDelegate::editorEvent(e, m, o, i);
  }
  auto* me = static_cast<QMouseEvent*>(e);
  for (int n = 0; n < buttons(); ++n) {
    if (!buttonRect(o.rect, n).contains(me->position().toPoint())) continue;
    if (e->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
      const auto& reg = static_cast<const RegistrationModel*>(m)->at(i.row());
      // A busy row's button still swallows the click, but sends nothing.
      if (!(busy && busy(kit::qs(reg.id)))) emit pressed(i.row(), n);
    }
    return true;
  }
  return QStyledItemDelegate::editorEvent(e, m, o, i);
}

QRect RegistrationDelegate::lineRect(const QRect& row) const {
  const int left = row.left() + (kind_ == Kind::approved ? kSeedWidth + kGap : 0);
  // Button 0 is the leftmost, so the text ends a gap before it: with approve at 144 the bound is
  // 136. The room stays reserved in a frozen category too, where no button is painted.
  const int right = buttonRect(row, 0).left() - kGap;
  return {left, row.top(), right - left, row.height()};
}

bool RegistrationDelegate::helpEvent(QHelpEvent* e, QAbstractItemView* v, const QStyleOptionViewItem& o,
                                     const QModelIndex& i) {
  // The remove button is a bare symbol, so its meaning is told by a tooltip. It is tested before
  // the text, and the base delegate gets what neither of them answers.
  if (kind_ == Kind::approved && buttons() > 0 && e->type() == QEvent::ToolTip &&
      buttonRect(o.rect, 0).contains(e->pos())) {
    QToolTip::showText(e->globalPos(), kRemove, v);
    return true;
  }
  if (tipPlayerLine(e, v, lineRect(o.rect), static_cast<const RegistrationModel*>(i.model())->at(i.row()).player)) {
    return true;
  }
  return QStyledItemDelegate::helpEvent(e, v, o, i);
}

// ---- SearchDelegate ----

SearchDelegate::SearchDelegate(std::function<bool(const QString&)> enrolled, QObject* parent)
    : QStyledItemDelegate(parent), enrolled_(std::move(enrolled)) {}

QSize SearchDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {200, playerLineHeight() + 12};
}

void SearchDelegate::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
  const auto& player = static_cast<const PlayerModel*>(i.model())->at(i.row());
  // Called without a check, so the delegate needs a real function here.
  bool enrolled = enrolled_(kit::qs(player.id));
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  QRectF bg = QRectF(o.rect).adjusted(2, 1, -2, -1);
  // Selection wins over hover. An enrolled player gets no hover background because its row cannot
  // be chosen.
  if (o.state & QStyle::State_Selected) {
    QColor c = Palette::brand();
    c.setAlphaF(0.28f);
    QPainterPath path;
    path.addRoundedRect(bg, 6, 6);
    p->fillPath(path, c);
  } else if ((o.state & QStyle::State_MouseOver) && !enrolled) {
    QPainterPath path;
    path.addRoundedRect(bg, 6, 6);
    p->fillPath(path, Palette::surface2());
  }
  if (enrolled) {
    const QRect r = o.rect.adjusted(10, 0, -10, 0);
    const int w = QFontMetrics(detailFont()).horizontalAdvance(kEnrolledMark);
    p->setFont(detailFont());
    p->setPen(Palette::inkMuted());
    p->drawText(QRect(r.right() - w, r.top(), w + 1, r.height()), Qt::AlignRight | Qt::AlignVCenter, kEnrolledMark);
  }
  paintPlayerLine(p, lineRect(o.rect, enrolled), player);
  p->restore();
}

QRect SearchDelegate::lineRect(const QRect& row, bool enrolled) {
  const QRect r = row.adjusted(10, 0, -10, 0);
  int right = r.right();
  // With a row from 0 to 359 the inner right edge is 349. A mark 50 wide starts at 299, and the
  // bound becomes 349 - 58 = 291, so the name stops 8 pixels short of it.
  if (enrolled) right -= QFontMetrics(detailFont()).horizontalAdvance(kEnrolledMark) + kGap;
  return {r.left(), r.top(), right - r.left(), r.height()};
}

bool SearchDelegate::helpEvent(QHelpEvent* e, QAbstractItemView* v, const QStyleOptionViewItem& o,
                               const QModelIndex& i) {
  const auto& player = static_cast<const PlayerModel*>(i.model())->at(i.row());
  // The enrolled state is asked for again because it decides the text's width, and with it whether
  // the name was cut.
  if (tipPlayerLine(e, v, lineRect(o.rect, enrolled_(kit::qs(player.id))), player)) return true;
  return QStyledItemDelegate::helpEvent(e, v, o, i);
}

// ---- CategoryPlayers ----

CategoryPlayers::CategoryPlayers(CategoryView& host, QWidget* parent)
    : QWidget(parent), host_(host), store_(host.store()) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(20);

  // Left: the registrations.
  auto* left = new QVBoxLayout();
  left->setSpacing(16);
  // The delegates ask this at each paint, so a change in running_ needs no more than a repaint of
  // the lists.
  auto busy = [this](const QString& id) { return running_.contains(id); };
  // The written return type keeps this a reference; deduced, the lambda would return a copy.
  auto allows = [this]() -> const kit::CategoryAllows& { return host_.allows(); };

  pendingTitle_ = titleLabel(QString(), this);
  pendingModel_ = new RegistrationModel(displayText<wire::Registration>(registrationText), this);
  pendingDelegate_ = new RegistrationDelegate(RegistrationDelegate::Kind::pending, this);
  pendingDelegate_->busy = busy;
  pendingDelegate_->allows = allows;
  auto* pendingList = new FittedListView(this);
  pendingList->setItemDelegate(pendingDelegate_);
  pendingList->setModel(pendingModel_);
  pendingList->setAccessibleName(QStringLiteral("Por aprobar"));
  pendingList_ = pendingList;
  pendingCard_ = listCard(pendingTitle_, pendingList_, this);
  left->addWidget(pendingCard_);
  connect(pendingDelegate_, &RegistrationDelegate::pressed, this, [this](int r, int n) {
    // Here n is buttonRect's numbering: 0 approves and 1 rejects.
    review(pendingModel_->at(r), n == 0 ? QStringLiteral("approved") : QStringLiteral("rejected"));
  });

  approvedTitle_ = titleLabel(QString(), this);
  approvedModel_ = new RegistrationModel(displayText<wire::Registration>(registrationText), this);
  approvedDelegate_ = new RegistrationDelegate(RegistrationDelegate::Kind::approved, this);
  approvedDelegate_->busy = busy;
  approvedDelegate_->allows = allows;
  // The hint and the list share one card, and showRegistrations shows one of the two.
  auto* approvedBox = new QWidget(this);
  auto* approvedCol = new QVBoxLayout(approvedBox);
  approvedCol->setContentsMargins(0, 0, 0, 0);
  approvedEmpty_ = new QLabel(QStringLiteral("Nadie inscrito todavía. Búscalos a la derecha."), approvedBox);
  approvedEmpty_->setWordWrap(true);
  setTextTone(approvedEmpty_, Tone::inkMuted);
  auto* approvedList = new FittedListView(approvedBox);
  approvedList->setItemDelegate(approvedDelegate_);
  approvedList->setModel(approvedModel_);
  approvedList->setAccessibleName(QStringLiteral("Inscritos"));
  approvedList_ = approvedList;
  approvedCol->addWidget(approvedEmpty_);
  approvedCol->addWidget(approvedList_);
  left->addWidget(listCard(approvedTitle_, approvedBox, this));
  connect(approvedDelegate_, &RegistrationDelegate::pressed, this,
          [this](int r, int) { remove(approvedModel_->at(r)); });
  left->addStretch();
  row->addLayout(left, 1);

  // Right: the catalog search and the enrolment.
  auto* rightBox = new QWidget(this);
  rightBox->setFixedWidth(380);
  auto* right = new QVBoxLayout(rightBox);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(10);
  right->addWidget(titleLabel(QStringLiteral("Inscribir"), rightBox));
  search_ = new QLineEdit(rightBox);
  search_->setPlaceholderText(QStringLiteral("Buscar por nombre o club"));
  search_->setAccessibleName(QStringLiteral("Buscar por nombre o club"));
  search_->setClearButtonEnabled(true);
  search_->setMinimumHeight(32);
  // Names and clubs are far shorter; a longer text only makes the request
  // too long for the core.
  search_->setMaxLength(kMaxQuery);
  right->addWidget(search_);

  resultsModel_ =
      new PlayerModel(displayText<wire::Player>([](const wire::Player& p) { return kit::qs(p.name); }), this);
  // Enrolled players stay in the results but cannot be selected. The flags are read from enrolled_
  // on demand, so the view has to be told when that set changes, which showRegistrations does.
  resultsModel_->setFlags([this](const wire::Player& p) -> Qt::ItemFlags {
    if (enrolled_.contains(kit::qs(p.id))) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  });
  results_ = new QListView(rightBox);
  results_->setModel(resultsModel_);
  // A view does not own its delegate, so this widget is made its parent.
  results_->setItemDelegate(new SearchDelegate([this](const QString& id) { return enrolled_.contains(id); }, this));
  results_->setSelectionMode(QAbstractItemView::MultiSelection);
  // Holds because SearchDelegate::sizeHint gives the same size whatever the row.
  results_->setUniformItemSizes(true);
  results_->setMouseTracking(true);
  results_->setFixedHeight(kListHeight);
  results_->setAccessibleName(QStringLiteral("Catálogo"));
  // The note lies over the viewport and belongs to no layout, so showSearchState has to place it,
  // also after a resize.
  note_ = new QLabel(results_->viewport());
  note_->setAlignment(Qt::AlignCenter);
  note_->setWordWrap(true);
  setTextTone(note_, Tone::inkMuted);
  right->addWidget(results_);

  // The chosen players, in view whatever the search shows, each with a
  // button that drops it from the choice.
  chosenLine_ = new QWidget(rightBox);
  auto* chosenFlow = new FlowLayout(chosenLine_, 6);
  chosenFlow->setContentsMargins(0, 0, 0, 0);
  chosenTitle_ = new QLabel(QStringLiteral("Elegidos:"), chosenLine_);
  chosenTitle_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setTextStyle(chosenTitle_, TextStyle::callout);
  setTextTone(chosenTitle_, Tone::inkMuted);
  chosenFlow->addWidget(chosenTitle_);
  chosenLine_->hide();
  right->addWidget(chosenLine_);

  banner_ = new ErrorBanner(rightBox);
  right->addWidget(banner_);
  open_ = new QPushButton(QStringLiteral("Abrir inscripciones"), rightBox);
  open_->hide();
  right->addWidget(open_, 0, Qt::AlignLeft);

  auto* actions = new QHBoxLayout();
  newPlayer_ = new QPushButton(QStringLiteral("Crear ficha nueva…"), rightBox);
  actions->addWidget(newPlayer_);
  actions->addStretch();
  enroll_ = new PrimaryButton(kit::enrollCaption(0), rightBox);
  actions->addWidget(enroll_);
  right->addLayout(actions);
  right->addStretch();
  row->addWidget(rightBox, 0, Qt::AlignTop);

  debounce_.setSingleShot(true);
  // Each edit restarts the wait. Three letters typed at 0, 100 and 200 ms cause one search, at 350
  // ms.
  debounce_.setInterval(150);
  connect(&debounce_, &QTimer::timeout, this, [this] { search(search_->text()); });
  connect(search_, &QLineEdit::textChanged, this, [this] {
    // Done at the keystroke rather than at the timeout; otherwise an old answer arriving during
    // the wait would still pass as the newest.
    searches_.supersede();  // an answer to an older query is not shown
    debounce_.start();
  });
  connect(results_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& added, const QItemSelection& removed) {
            // Changes made by the code itself, in search and syncSelection, must not count as the
            // user's choice. Without this, a chosen player would be dropped when a new search
            // leaves them out.
            if (syncing_) return;
            for (const auto& i : removed.indexes()) selected_.removeAll(i.data(kKeyRole).toString());
            for (const auto& i : added.indexes()) {
              QString id = i.data(kKeyRole).toString();
              // The name is kept because the player may be gone from the results by the time
              // showChosen needs it.
              names_[id] = kit::qs(resultsModel_->at(i.row()).name);
              if (!selected_.contains(id)) selected_.append(id);
            }
            refreshButtons();
          });
  connect(enroll_, &QPushButton::clicked, this, [this] { enroll(selected_, false); });
  connect(newPlayer_, &QPushButton::clicked, this, &CategoryPlayers::openNewPlayer);
  connect(open_, &QPushButton::clicked, this, &CategoryPlayers::openRegistration);
  connect(&Theme::instance(), &Theme::changed, this, [this] {
    for (QToolButton* b : dropButtons_) b->setIcon(symbol(u"xmark", Palette::inkMuted()));
  });
  connect(&store_, &kit::CategoryStore::registrationsChanged, this, &CategoryPlayers::showRegistrations);
  connect(&store_, &kit::CategoryStore::categoryChanged, this, &CategoryPlayers::showRegistrations);
  // The delegates ask for the permissions while painting, so a repaint is enough to add or remove
  // their buttons.
  connect(&store_, &kit::CategoryStore::allowsChanged, this, [this] {
    pendingList_->viewport()->update();
    approvedList_->viewport()->update();
  });

  results_->viewport()->installEventFilter(this);
  // The signals tell of later changes only, so what the store already holds is shown here. The
  // widgets and models above must exist first.
  showRegistrations();
  showSearchState();
  refreshButtons();
  debounce_.start();  // the first search: the best-ranked players
}

void CategoryPlayers::showRegistrations() {
  const auto& all = store_.registrations();
  auto pending = kit::pendingRegistrations(all);
  auto approved = kit::approvedRegistrations(all);
  pendingCard_->setVisible(!pending.empty());
  pendingTitle_->setText(QStringLiteral("Por aprobar (%1)").arg(pending.size()));
  const auto& c = store_.category();
  // Without a category, or with a limit of zero or less, 16 is shown: five players read "Inscritos
  // (5 de 16)", and with a limit of 24, "(5 de 24)".
  int64_t max = c && c->max_players > 0 ? c->max_players : 16;
  approvedTitle_->setText(QStringLiteral("Inscritos (%1 de %2)").arg(approved.size()).arg(max));
  approvedEmpty_->setVisible(approved.empty());
  approvedList_->setVisible(!approved.empty());
  // Moved last, because the titles and visibility above still read the sizes of both lists.
  pendingModel_->setRows(std::move(pending));
  approvedModel_->setRows(std::move(approved));
  auto enrolled = kit::enrolledIDs(all);
  if (enrolled != enrolled_) {
    enrolled_ = std::move(enrolled);
    // The flags and the "inscrito" mark of the search rows depend on this set, so all of them are
    // refreshed, and only when it really differs.
    resultsModel_->refreshAll();
  }
}

void CategoryPlayers::showSearchState() {
  bool empty = resultsModel_->rowCount() == 0;
  // Said of the search that answered, not of a text still on its way.
  note_->setText(answered_.isEmpty() ? QStringLiteral("Escribe para buscar en el catálogo.")
                                           : QStringLiteral("Nadie con ese nombre."));
  note_->setVisible(empty);
  note_->setGeometry(results_->viewport()->rect().adjusted(16, 0, -16, 0));
}

bool CategoryPlayers::eventFilter(QObject* watched, QEvent* event) {
  if (watched == results_->viewport() && event->type() == QEvent::Resize) showSearchState();
  return QWidget::eventFilter(watched, event);
}

// Highlights the chosen players that the results contain and leaves selected_ as it is. With A and
// B chosen and B and C found, B is highlighted while A stays chosen without a row.
void CategoryPlayers::syncSelection() {
  syncing_ = true;
  QItemSelection sel;
  for (int r = 0; r < resultsModel_->rowCount(); ++r) {
    if (selected_.contains(kit::qs(resultsModel_->at(r).id))) {
      sel.select(resultsModel_->index(r), resultsModel_->index(r));
    }
  }
  results_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
  refreshButtons();
}

// Brings all that depends on selected_ and running_ up to date. The two lists are repainted
// because their delegates look up busy rows as they paint.
void CategoryPlayers::refreshButtons() {
  showChosen();
  enroll_->setText(kit::enrollCaption(selected_.size()));
  enroll_->setEnabled(!selected_.isEmpty() && !running_.contains(QStringLiteral("enroll")));
  enroll_->updateGeometry();
  open_->setEnabled(!running_.contains(QStringLiteral("open")));
  pendingList_->viewport()->update();
  approvedList_->viewport()->update();
}

void CategoryPlayers::showChosen() {
  // Most calls come from a change in running_ alone; rebuilding then would destroy a button that
  // has the keyboard focus.
  if (shownChosen_ == selected_) return;
  shownChosen_ = selected_;
  auto* flow = static_cast<FlowLayout*>(chosenLine_->layout());
  for (QToolButton* b : dropButtons_) {
    flow->removeWidget(b);
    b->hide();
    b->deleteLater();  // it may be the one whose click is running
  }
  dropButtons_.clear();
  QStringList names;
  QWidget* before = results_;  // Tab goes from the list to the chosen players
  for (const QString& id : selected_) {
    const QString name = names_.value(id);
    names << name;
    auto* b = new QToolButton(chosenLine_);
    b->setProperty("playerID", id);
    b->setText(elide(b->font(), name, 280));
    b->setIcon(symbol(u"xmark", Palette::inkMuted()));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setLayoutDirection(Qt::RightToLeft);  // the name, then its cross
    b->setAutoRaise(true);
    // A cut name is said whole by the tooltip.
    b->setToolTip(b->text() == name ? QStringLiteral("Quitar de los elegidos")
                                    : wholeTextTip(QStringLiteral("Quitar a %1 de los elegidos").arg(name)));
    b->setAccessibleName(QStringLiteral("Quitar a %1 de los elegidos").arg(name));
    // The id is copied into the handler, since the list it came from changes while the handler
    // runs. syncSelection then removes the highlight and, through refreshButtons, rebuilds this
    // line.
    connect(b, &QToolButton::clicked, this, [this, id] {
      selected_.removeAll(id);
      syncSelection();
    });
    flow->addWidget(b);
    b->show();  // at once, also in a line already shown
    setTabOrder(before, b);
    before = b;
    dropButtons_ << b;
  }
  // The title as high as the names, in line with them.
  if (!dropButtons_.isEmpty()) chosenTitle_->setFixedHeight(dropButtons_.front()->sizeHint().height());
  // Only the chosen players' names are kept.
  for (auto it = names_.begin(); it != names_.end();) {
    // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
    it = selected_.contains(it.key()) ? std::next(it) : names_.erase(it);
  }
  chosenLine_->setVisible(!selected_.isEmpty());
  enroll_->setToolTip(selected_.isEmpty() ? QString() : QStringLiteral("Inscribe a ") + kit::namesLine(names));
  fitList();
}

// Gives null for a player who is not among the chosen.
QToolButton* CategoryPlayers::dropButton(const QString& playerID) const {
  for (QToolButton* b : dropButtons_) {
    if (b->property("playerID").toString() == playerID) return b;
  }
  return nullptr;
}

void CategoryPlayers::setError(const QString& text, bool offerOpening) {
  actionError_ = text;
  offerOpening_ = offerOpening;
  showBanner();
}

void CategoryPlayers::showBanner() {
  // A failed action takes precedence over a failed search. The search's message is kept in
  // searchError_ and comes back once the action's text is cleared.
  if (!actionError_.isEmpty() || searchError_.isEmpty()) {
    banner_->setMessage(actionError_);
  } else {
    std::function<void()> retry;
    // The retry uses the text in the field at that moment, which may differ from the query that
    // failed.
    if (searchRetry_) retry = [this] { search(search_->text()); };
    banner_->setMessage(searchError_, std::move(retry));
  }
  open_->setVisible(offerOpening_);
  fitList();
}

void CategoryPlayers::fitList() {
  // The chosen players, the banner and the button take their room from the
  // search list, down to its least height: the column below them keeps its
  // place on the screen.
  const int width = banner_->parentWidget()->width();
  const int spacing = static_cast<QBoxLayout*>(banner_->parentWidget()->layout())->spacing();
  int taken = 0;
  if (!selected_.isEmpty()) taken += chosenLine_->layout()->heightForWidth(width) + spacing;
  if (!banner_->message().isEmpty()) taken += banner_->heightForWidth(width) + spacing;
  // isHidden tells whether the button itself was hidden. isVisible would also be false while the
  // page is not on screen, and the button's room would be missed.
  if (!open_->isHidden()) taken += open_->sizeHint().height() + spacing;
  // With 45 pixels taken the list is 295 high. With 90 it stops at 280, and the other 30 make the
  // column longer.
  results_->setFixedHeight(std::max(kLeastListHeight, kListHeight - taken));
}

QCoro::Task<> CategoryPlayers::search(QString query) {
  auto ticket = searches_.start(this);
  auto r = co_await host_.model().api().searchPlayers(query, 50);
  // Comes before the error check, so a failure of an overtaken search is dropped as well.
  if (!ticket.newest()) co_return;
  if (!r) {
    // The previous results stay, under the failure and its "Reintentar".
    if (!r.error().isCancelled()) {
      searchError_ = kit::failureText(r.error());
      searchRetry_ = kit::retryHelps(r.error());
      showBanner();
    }
    co_return;
  }
  if (!searchError_.isEmpty()) {
    searchError_.clear();
    showBanner();
  }
  syncing_ = true;  // rows leaving the list keep their players selected
  resultsModel_->setRows(std::move(r->players));
  // Set before showSearchState, which picks its wording by whether the answered query was empty.
  answered_ = query;
  syncing_ = false;
  // Called after syncing_ is cleared, because it sets and clears the flag itself. It highlights
  // the chosen players found among the new rows.
  syncSelection();
  showSearchState();
  emit searched();
}

void CategoryPlayers::enroll(QStringList ids, bool confirmLate) {
  const QString key = QStringLiteral("enroll");
  if (!store_.category() || ids.isEmpty() || running_.contains(key)) return;
  // Entered before the coroutine starts, so that a second click is refused and refreshButtons
  // already shows the button disabled.
  running_.insert(key);
  setError({});
  refreshButtons();
  runEnroll(std::move(ids), confirmLate);
}

QCoro::Task<> CategoryPlayers::runEnroll(QStringList ids, bool confirmLate) {
  // The widget may be destroyed while a call is pending. After each wait self is tested before any
  // member is touched, and finish may be called only after that test.
  QPointer<CategoryPlayers> self(this);
  QString categoryID = kit::qs(store_.category()->id);
  auto finish = [&] {
    running_.remove(QStringLiteral("enroll"));
    refreshButtons();
    emit changeFinished();
  };
  // A confirmed run skips the preview, whose warnings the organiser has already accepted.
  if (!confirmLate) {
    auto preview = co_await host_.model().api().enrollPreview(categoryID);
    if (!self) co_return;
    if (!preview) {
      if (!preview.error().isCancelled()) {
        auto f = kit::CoreFailure::from(preview.error());
        // Opening registrations is offered for this one code; any other failure shows just its
        // text.
        setError(kit::failureText(preview.error()), f && f->code == u"REGISTRATION_CLOSED");
      }
      co_return finish();
    }
    if (preview->blocked) {
      // In the window's words, as any refusal ("Borrador", not "draft").
      setError(kit::inSpanish(kit::qs(preview->blocked->msg)), preview->blocked->code == "REGISTRATION_CLOSED");
      co_return finish();
    }
    // A tournament under way, or a category already drawn (whatever the
    // tournament's status): the organiser confirms the core's warnings first.
    if (preview->late || !preview->warnings.empty()) {
      QStringList warnings;
      for (const auto& w : preview->warnings) warnings << kit::qs(w.msg);
      // The key is released before asking. The answer calls enroll again, which would be refused
      // while the key is held, and a cancelled question would leave it held for good.
      finish();
      askLate(ids, warnings, preview->late);
      co_return;
    }
  }
  auto r = co_await host_.model().api().enroll(categoryID, ids, confirmLate);
  if (!self) co_return;
  if (!r) {
    if (!r.error().isCancelled()) {
      auto f = kit::CoreFailure::from(r.error());
      setError(kit::failureText(r.error()), f && f->code == u"REGISTRATION_CLOSED");
    }
    co_return finish();
  }
  // The choice is cleared after a success only, so a failed enrolment can be tried again with the
  // same players.
  selected_.clear();
  syncSelection();
  co_await store_.load(host_.model().api(), categoryID);
  if (!self) co_return;
  finish();
}

// Asks without blocking: open returns at once and the answer arrives by signal. Accepting enrols
// the ids captured here, even if the choice has changed since; cancelling leaves the choice
// untouched.
void CategoryPlayers::askLate(QStringList ids, QStringList warnings, bool late) {
  auto* box = new QMessageBox(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  const QString title =
      late ? QStringLiteral("El torneo ya está en juego") : QStringLiteral("La categoría ya está sorteada");
  box->setWindowTitle(title);
  box->setText(title);
  box->setInformativeText(warnings.join(u'\n'));
  box->setIcon(QMessageBox::Warning);
  auto* go = box->addButton(QStringLiteral("Inscribir igual"), QMessageBox::AcceptRole);
  box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
  box->setDefaultButton(go);
  connect(box, &QMessageBox::buttonClicked, this, [this, go, ids](QAbstractButton* b) {
    if (b == go) enroll(ids, true);
  });
  lateAlert_ = box;
  box->open();
}

void CategoryPlayers::review(const wire::Registration& r, const QString& status) {
  // The strings are copied before the change starts, as r may be a row of the model that the
  // reload replaces.
  QString id = kit::qs(r.id);
  if (running_.contains(id) || !host_.allows().registrations) return;
  kit::Api api = host_.model().api();
  runChange(id, [api, id, status] { return reviewCall(api, id, status); }, kit::qs(r.category_id));
}

// A removal that has consequences is confirmed first, with the reason given in the question. An
// empty reason means there is nothing to warn of, and the removal starts at once.
void CategoryPlayers::remove(const wire::Registration& r) {
  if (running_.contains(kit::qs(r.id)) || removeQuestion_ || !host_.allows().registrations) return;
  const auto& category = store_.category();
  const auto& bracket = store_.bracket();
  const QString reason =
      kit::removalReason(r, category ? &*category : nullptr, store_.groups(), bracket ? &*bracket : nullptr);
  if (reason.isEmpty()) return removeNow(r);  // not drawn yet: at once
  removeQuestion_ = confirmDestructive(
      this, QStringLiteral("¿Quitar a %1 de la categoría?").arg(kit::qs(r.player.name)),
      reason + QStringLiteral(" Los partidos que jugó se quedan como están."), QStringLiteral("Quitar"),
      [this, r] { removeNow(r); });
}

void CategoryPlayers::removeNow(const wire::Registration& r) {
  QString id = kit::qs(r.id);
  // Checked again, because another change to this registration may have begun while the question
  // was open.
  if (running_.contains(id)) return;
  kit::Api api = host_.model().api();
  runChange(id, [api, id] { return removeCall(api, id); }, kit::qs(r.category_id));
}

// Runs one change to a registration, with its id as the key. The key stays in running_ until the
// reload ends, so the row's buttons remain disabled while it still shows the old state. A failure
// skips the reload and shows its text; a cancelled call ends silently.
QCoro::Task<> CategoryPlayers::runChange(QString key, std::function<QCoro::Task<kit::Done>()> call,
                                         QString categoryID) {
  QPointer<CategoryPlayers> self(this);
  running_.insert(key);
  refreshButtons();
  auto r = co_await call();
  if (!self) co_return;
  if (r) {
    co_await store_.load(host_.model().api(), categoryID);
    if (!self) co_return;
  } else if (!r.error().isCancelled()) {
    setError(kit::failureText(r.error()));
  }
  running_.remove(key);
  refreshButtons();
  emit changeFinished();
}

void CategoryPlayers::openRegistration() {
  const QString key = QStringLiteral("open");
  if (!store_.category() || running_.contains(key)) return;
  running_.insert(key);
  refreshButtons();
  // The status belongs to the tournament, so its id is passed on rather than the category's.
  runOpen(kit::qs(store_.category()->tournament_id));
}

QCoro::Task<> CategoryPlayers::runOpen(QString tournamentID) {
  QPointer<CategoryPlayers> self(this);
  auto r = co_await host_.model().api().updateTournamentStatus(tournamentID, QStringLiteral("registration"));
  if (!self) co_return;
  if (r) {
    setError({});
    co_await store_.load(host_.model().api(), host_.categoryID());
    if (!self) co_return;
  } else if (!r.error().isCancelled()) {
    // The button stays on offer after a failure, so that opening can be tried again.
    setError(kit::failureText(r.error()), true);
  }
  running_.remove(QStringLiteral("open"));
  refreshButtons();
  emit changeFinished();
}

void CategoryPlayers::openNewPlayer() {
  const auto& c = store_.category();
  auto* sheet = new NewPlayerSheet(host_.model(), c ? kit::qs(c->tournament_id) : QString(), this);
  connect(sheet, &NewPlayerSheet::created, this, [this](const wire::Player& p) {
    // The name has to be stored first: the new player is not in the results yet, and showChosen
    // would find no name for them.
    names_[kit::qs(p.id)] = kit::qs(p.name);
    // Replaces the whole choice, so players chosen earlier are dropped.
    selected_ = QStringList{kit::qs(p.id)};
    // Changing the text starts a search through textChanged; when its answer contains the new
    // player, syncSelection highlights their row.
    search_->setText(kit::qs(p.name));
    syncSelection();
  });
  sheet_ = sheet;
  sheet->open();
}

}  // namespace quelvas::ui
