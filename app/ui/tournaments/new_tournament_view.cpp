/*
 * Builds the sheet that creates a tournament and carries it through to the server's answer. Three
 * numbered steps show their controls in cards, and their signal handlers write edits straight into
 * form_, so create() reads the form and not the widgets. Categories take a longer path: chips and
 * editors work on drafts_, whose membersChanged signal makes followDrafts() line the editors up
 * with form_.categories. create() checks the form and hands a request body to the coroutine
 * send(), which reports success through onCreated_. creationID_ and mayHaveLanded_ carry over from
 * one press to the next, so that a retry after a lost answer finds the tournament already made.
 */
#include "app/ui/tournaments/new_tournament_view.hpp"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/kit/convert.hpp"
#include "app/kit/format.hpp"

namespace quelvas::ui {

namespace {

// A text field that grows downwards with its content, one line at least.
class GrowingTextEdit : public QPlainTextEdit {
 public:
  explicit GrowingTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    // The field always takes the height of its text, so there is nothing to scroll inside it; the
    // surrounding scroll area moves instead.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The layout also reports a new size when wrapping changes, so the height follows a change of
    // width as well as typing.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &GrowingTextEdit::fit);
    // The signal only tells of changes, so the starting height needs a direct call.
    fit();
  }

 private:
  void fit() {
    // The plain-text layout measures its height in lines.
    const qreal lines = std::max<qreal>(1, document()->documentLayout()->documentSize().height());
    // With line spacing 17, margin 4 and frame width 1, three lines give 51 + 8 + 2 + 4 = 65
    // pixels. An empty field counts as one line; at line spacing 15 that gives 29, which the
    // minimum below raises to 30.
    const int height = static_cast<int>(lines * fontMetrics().lineSpacing()) +
                       2 * static_cast<int>(document()->documentMargin()) + 2 * frameWidth() + 4;
    setFixedHeight(std::max(height, 30));
  }
};

// A hairline in the border colour.
QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  setBackgroundTone(line, Tone::border);
  return line;
}

// One step: its header above a card that holds its controls.
QWidget* step(StepHeader* header, QLayout* content, QWidget* parent) {
  // Header and controls may arrive with another parent: adding the header to the column moves it
  // under this widget, and setLayout moves the controls of the content under the card. The content
  // layout must not belong to a widget yet.
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  col->addWidget(header);
  auto* card = new Card(w);
  content->setContentsMargins(16, 14, 16, 14);
  card->setLayout(content);
  col->addWidget(card);
  return w;
}

// The row has no parent when it is returned; the caller must pass it to addLayout, which takes
// ownership.
QHBoxLayout* fieldRow() {
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  return row;
}

}  // namespace

// ---- StepHeader ----

StepHeader::StepHeader(int number, const QString& title, const QString& hint, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 4);
  row->setSpacing(10);

  auto* badge = new QLabel(QString::number(number), this);
  badge->setFixedSize(24, 24);
  badge->setAlignment(Qt::AlignCenter);
  setTextStyle(badge, TextStyle::callout, QFont::Bold);
  auto paintBadge = [badge] {
    // A brand circle behind the number.
    QPixmap pm(QSize(24, 24) * badge->devicePixelRatioF());
    // The pixmap is sized in device pixels but drawn in logical ones: at a ratio of 2 it holds 48
    // by 48 pixels, and the 24 by 24 rectangles below still fill it. Without this line the circle
    // would cover only a quarter of it.
    pm.setDevicePixelRatio(badge->devicePixelRatioF());
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::brand());
    p.drawEllipse(QRectF(0, 0, 24, 24));
    p.setPen(Palette::inkOnBrand());
    p.setFont(badge->font());
    p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, badge->text());
    p.end();
    badge->setPixmap(pm);
  };
  paintBadge();
  // The badge is the context object, so the connection ends with it and the captured pointer is
  // not used after that.
  connect(&Theme::instance(), &Theme::changed, badge, paintBadge);
  // The badge shows a picture, so assistive tools get the number from here.
  badge->setAccessibleName(QString::number(number));

  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setTextFormat(Qt::PlainText);
  setTextStyle(titleLabel, TextStyle::title3, QFont::Bold);
  setTextTone(titleLabel, Tone::ink);
  auto* hintLabel = new QLabel(hint, this);
  hintLabel->setTextFormat(Qt::PlainText);
  hintLabel->setWordWrap(true);
  setTextStyle(hintLabel, TextStyle::callout);
  setTextTone(hintLabel, Tone::inkMuted);
  texts->addWidget(titleLabel);
  texts->addWidget(hintLabel);

  row->addWidget(badge, 0, Qt::AlignTop);
  row->addLayout(texts, 1);
}

// ---- NewTournamentView ----

NewTournamentView::NewTournamentView(kit::AppModel& model, std::function<void(const QString&)> onCreated,
                                     QWidget* parent)
    : Sheet(parent),
      model_(model),
      onCreated_(std::move(onCreated)),
      form_(kit::TournamentForm::opening()),
      drafts_(new DraftList(form_.categories, this)),
      banner_(new ErrorBanner(this)),
      cancel_(new QPushButton(QStringLiteral("Cancelar"), this)),
      create_(new PrimaryButton(QStringLiteral("Crear torneo"), this)) {
  setWindowTitle(QStringLiteral("Nuevo torneo"));
  setMinimumSize(720, 640);
  resize(780, 720);
  setBackgroundTone(this, Tone::bg);

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // The three steps, scrolling.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* steps = new QWidget(scroll);
  setBackgroundTone(steps, Tone::bg);
  auto* stepColumn = new QVBoxLayout(steps);
  stepColumn->setContentsMargins(24, 20, 24, 20);
  stepColumn->setSpacing(22);
  // The step functions create the member widgets as they run: name_ does not exist before this
  // call, which is why the focus is set at the end of the constructor.
  stepColumn->addWidget(eventStep());
  stepColumn->addWidget(categoriesStep());
  stepColumn->addWidget(registrationStep());
  stepColumn->addStretch();
  scroll->setWidget(steps);
  col->addWidget(scroll, 1);
  col->addWidget(divider(this));

  // The bottom bar.
  banner_->setMaximumWidth(520);
  // "Cancelar" waits for a creation on its way: the bar says so meanwhile.
  auto* bar = footer({banner_, waitNote()}, {cancel_, create_});
  bar->setContentsMargins(16, 16, 16, 16);
  bar->setSpacing(10);
  bar->setStretchFactor(banner_, 1);
  // reject is virtual, so this connection arrives in the override below, which refuses while a
  // request is running.
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  create_->setObjectName(QStringLiteral("crear-torneo"));
  answerReturn(create_);  // creating is safe: Return creates
  connect(create_, &QPushButton::clicked, this, &NewTournamentView::create);
  setPrimary(create_, QStringLiteral("Creando…"));
  col->addLayout(bar);

  name_->setFocus();
}

// The pickers take their starting values from the form before their handlers are connected, so
// building the step does not write to the form.
QWidget* NewTournamentView::eventStep() {
  auto* content = new QVBoxLayout();
  content->setSpacing(12);

  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("nuevo-torneo-nombre"));
  name_->setPlaceholderText(QStringLiteral("Abierto de Primavera"));
  content->addWidget(new FieldLabel(QStringLiteral("Nombre del torneo"), name_, this));
  connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) { form_.name = t; });

  // The pickers show and set Santiago's day and time, whatever the
  // computer's zone: what is sent is what they show.
  auto inChile = [](const QDateTime& at) { return at.toTimeZone(kit::chile()); };
  auto picker = [this](QDateEdit* edit) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("d 'de' MMMM yyyy"));
    edit->setLocale(kit::spanishChile());
    edit->setMinimumHeight(30);
  };
  date_ = new QDateEdit(inChile(form_.date).date(), this);
  picker(date_);
  multiDay_ = new QCheckBox(QStringLiteral("Dura más de un día"), this);
  endDate_ = new QDateEdit(inChile(form_.endDate).date(), this);
  picker(endDate_);
  endDate_->setMinimumDate(date_->date());
  endDateField_ = new FieldLabel(QStringLiteral("Hasta el"), endDate_, this);
  endDateField_->hide();
  auto* dates = fieldRow();
  dates->addWidget(new FieldLabel(QStringLiteral("Se juega el"), date_, this));
  dates->addWidget(multiDay_, 0, Qt::AlignBottom);
  dates->addWidget(endDateField_);
  dates->addStretch();
  content->addLayout(dates);
  connect(date_, &QDateEdit::dateChanged, this, [this, inChile](QDate d) {
    // Only the day changes; the time of day is read back in Chilean time and kept. A form at 10
    // March, 10:00 in Chile becomes 12 March, 10:00 when the 12th is picked. Taking the time in
    // another zone here would shift the hour.
    form_.date = kit::chileTime(d, inChile(form_.date).time());
    // The end date starts no earlier than the start; the picker pulls it up.
    endDate_->setMinimumDate(d);
  });
  // Unticking hides the end date without clearing it, so ticking again shows the date the picker
  // still holds.
  connect(multiDay_, &QCheckBox::toggled, this, [this](bool on) {
    form_.multiDay = on;
    endDateField_->setVisible(on);
  });
  // This also runs when the start date pushes the end date up. With an end on the 10th, moving the
  // start to the 12th raises the picker to the 12th, and this handler stores it in the form.
  connect(endDate_, &QDateEdit::dateChanged, this,
          [this, inChile](QDate d) { form_.endDate = kit::chileTime(d, inChile(form_.endDate).time()); });

  hasStartTime_ = new QCheckBox(QStringLiteral("Citación"), this);
  startTime_ = new QTimeEdit(inChile(form_.startTime).time(), this);
  startTime_->setDisplayFormat(QStringLiteral("HH:mm"));
  startTime_->setMinimumHeight(30);
  startTimeField_ = new FieldLabel(QStringLiteral("Hora"), startTime_, this);
  startTimeField_->hide();
  auto* time = fieldRow();
  time->addWidget(hasStartTime_, 0, Qt::AlignBottom);
  time->addWidget(startTimeField_);
  time->addStretch();
  content->addLayout(time);
  connect(hasStartTime_, &QCheckBox::toggled, this, [this](bool on) {
    form_.hasStartTime = on;
    startTimeField_->setVisible(on);
  });
  // The reverse of the date handlers: the stored day stays and only the time of day is replaced.
  connect(startTime_, &QTimeEdit::timeChanged, this,
          [this, inChile](QTime t) { form_.startTime = kit::chileTime(inChile(form_.startTime).date(), t); });

  venue_ = new QLineEdit(this);
  venue_->setPlaceholderText(QStringLiteral("Gimnasio municipal"));
  city_ = new QLineEdit(this);
  city_->setPlaceholderText(QStringLiteral("opcional"));
  auto* place = fieldRow();
  place->addWidget(new FieldLabel(QStringLiteral("Sede"), venue_, this), 3);
  place->addWidget(new FieldLabel(QStringLiteral("Comuna o ciudad"), city_, this), 2);
  content->addLayout(place);
  connect(venue_, &QLineEdit::textChanged, this, [this](const QString& t) { form_.venue = t; });
  connect(city_, &QLineEdit::textChanged, this, [this](const QString& t) { form_.city = t; });

  summary_ = new GrowingTextEdit(this);
  summary_->setPlaceholderText(QStringLiteral("opcional"));
  content->addWidget(new FieldLabel(QStringLiteral("Una línea para presentarlo"), summary_, this));
  // This signal carries no text, unlike the one of the single-line fields, so the handler reads
  // the whole document.
  connect(summary_, &QPlainTextEdit::textChanged, this, [this] { form_.summary = summary_->toPlainText(); });

  return step(new StepHeader(1, QStringLiteral("El evento"),
                             QStringLiteral("Nombre, cuándo y dónde. Es lo primero que ve cualquiera que abra el torneo."),
                             this),
              content, this);
}

QWidget* NewTournamentView::categoriesStep() {
  auto* content = new QVBoxLayout();
  content->setSpacing(10);
  chips_ = new PresetChips(*drafts_, this);
  content->addWidget(chips_);
  // The editors have a column of their own, below the chips, so that followDrafts() can insert by
  // position counting from 0.
  editorColumn_ = new QVBoxLayout();
  editorColumn_->setContentsMargins(0, 0, 0, 0);
  editorColumn_->setSpacing(10);
  content->addLayout(editorColumn_);
  connect(drafts_, &DraftList::membersChanged, this, &NewTournamentView::followDrafts);
  return step(new StepHeader(2, QStringLiteral("Categorías"),
                             QStringLiteral("Toca las que se juegan. Cada una decide su cupo, su formato y a cuántos "
                                            "sets se juega."),
                             this),
              content, this);
}

QWidget* NewTournamentView::registrationStep() {
  auto* content = new QVBoxLayout();
  content->setSpacing(10);
  auto* how = new QLabel(QStringLiteral("Cómo se inscriben"), this);
  setTextStyle(how, TextStyle::callout, QFont::DemiBold);
  setTextTone(how, Tone::inkMuted);
  manual_ = new QRadioButton(QStringLiteral("La cargo yo"), this);
  public_ = new QRadioButton(QStringLiteral("Abierta al público"), this);
  // A button group is exclusive by default: checking one choice unchecks the other. Listening to
  // public_ alone therefore catches the switch in both directions.
  auto* group = new QButtonGroup(this);
  group->addButton(manual_);
  group->addButton(public_);
  // No handler is connected yet, so this does not write to form_.openRegistration; the form keeps
  // its opening value.
  manual_->setChecked(true);
  auto* choices = new QHBoxLayout();
  choices->setSpacing(16);
  choices->addWidget(how);
  choices->addWidget(manual_);
  choices->addWidget(public_);
  choices->addStretch();
  content->addLayout(choices);

  explanation_ = new QLabel(this);
  explanation_->setTextFormat(Qt::PlainText);
  explanation_->setWordWrap(true);
  setTextStyle(explanation_, TextStyle::callout);
  setTextTone(explanation_, Tone::inkMuted);
  content->addWidget(explanation_);

  approval_ = new QCheckBox(QStringLiteral("Apruebo cada inscripción"), this);
  approval_->setChecked(form_.requiresApproval);
  content->addWidget(approval_);
  connect(public_, &QRadioButton::toggled, this, [this](bool on) {
    form_.openRegistration = on;
    showRegistration();
  });
  connect(approval_, &QCheckBox::toggled, this, [this](bool on) { form_.requiresApproval = on; });
  // Nothing has been toggled yet, so the first text and the visibility of the approval box are set
  // here.
  showRegistration();

  return step(new StepHeader(3, QStringLiteral("Inscripciones"),
                             QStringLiteral("¿Se anotan solos desde la página, o armas tú la lista?"), this),
              content, this);
}

void NewTournamentView::showRegistration() {
  explanation_->setText(form_.openRegistration
                            ? QStringLiteral("El torneo se publica y cada jugador se inscribe desde la página. Las "
                                             "inscripciones llegan a esta app.")
                            : QStringLiteral("Queda como borrador. Inscribes a los jugadores desde esta app y lo pones "
                                             "en juego cuando quieras."));
  // Hiding the box leaves its tick and form_.requiresApproval as they were, so going back to open
  // registration restores the earlier choice.
  approval_->setVisible(form_.openRegistration);
}

// Returns the editors in the order of the form's categories, not in the order of the editors_ map.
// A category without an editor yields null from value() and is skipped.
QList<CategoryEditor*> NewTournamentView::editors() const {
  QList<CategoryEditor*> out;
  for (const auto& d : form_.categories) {
    if (auto* e = editors_.value(d.id)) out.append(e);
  }
  return out;
}

// Runs in two passes: the first drops editors whose draft is gone, the second creates the missing
// ones and puts all of them in the form's order. Editors that stay are the same widgets as before,
// only moved.
void NewTournamentView::followDrafts() {
  // The iterator advances by hand because erase invalidates the current entry and returns the next
  // one.
  for (auto it = editors_.begin(); it != editors_.end();) {
    if (drafts_->find(it.key())) {
      ++it;
      continue;
    }
    // The editor may be the one whose button asked: it goes once its event ends.
    editorColumn_->removeWidget(it.value());
    // deleteLater leaves the widget alive until control returns to the event loop, so it is hidden
    // at once.
    it.value()->hide();
    it.value()->deleteLater();
    it = editors_.erase(it);
  }
  int at = 0;
  for (const auto& d : form_.categories) {
    CategoryEditor* e = editors_.value(d.id);
    if (!e) {
      e = new CategoryEditor(*drafts_, d.id, this);
      // The handler needs its own copy of the id: d refers to an element of the list, which may
      // move or vanish before the button is pressed.
      const QUuid id = d.id;
      connect(e, &CategoryEditor::removeRequested, this,
              [this, id] { drafts_->removeIf([&](const kit::CategoryDraft& x) { return x.id == id; }); });
      editors_.insert(d.id, e);
    } else {
      editorColumn_->removeWidget(e);
    }
    // Existing editors are taken out before being put back, so positions below at are settled and
    // the rest wait behind them. If C joins between A and B, A returns to 0, C is created at 1 and
    // B returns to 2.
    editorColumn_->insertWidget(at++, e);
  }
}

void NewTournamentView::busyChanged() {
  create_->setEnabled(!busy());
  cancel_->setEnabled(!busy());
}

// Escape calls reject() directly, without the cancel button, so disabling that button is not
// enough to hold the sheet open.
void NewTournamentView::reject() {
  // A creation on its way may still land: the sheet waits for its answer,
  // or for the time limit that says so.
  if (busy()) return;
  Sheet::reject();
}

void NewTournamentView::setError(const QString& text) { banner_->setMessage(text); }

void NewTournamentView::create() {
  if (busy()) return;
  if (auto problem = form_.problem()) {
    setError(*problem);
    return;
  }
  setError(QString());
  // The request carries the form as it is now; until its answer the form takes no input.
  wire::TournamentBody body = form_.input();
  // The id comes from creationID_, and send() uses the same one to update or fetch. If a first
  // press lands but its answer is lost, the second is recognised as taken instead of making
  // another tournament.
  body.id = kit::ss(creationID_.id());
  // The task is not awaited: the coroutine starts at once and goes on by itself. It takes the body
  // by value, so the body lives in the coroutine across its waits.
  send(std::move(body));
}

// Creates the tournament, or settles with the one an earlier press made. After a wait, r may be
// replaced by the result of an update or a fetch, so the code at the end treats all three alike: a
// value means there is a tournament to open.
QCoro::Task<> NewTournamentView::send(wire::TournamentBody body) {
  Action action(this);  // closed meanwhile, the sheet stays until its opener has heard
  const kit::Api api = model_.api();
  // A body with nothing but the categories filled in gives bytes that differ only when the
  // categories do, so a changed name or date does not count as a difference.
  wire::TournamentBody onlyCategories;
  onlyCategories.categories = body.categories;
  const QByteArray categories = QByteArray::fromStdString(wire::requestBody(onlyCategories));
  // Noted before the wait, because a request whose answer never comes may still have created the
  // tournament.
  mayHaveLanded_ << categories;
  auto r = co_await api.createTournament(body);
  if (!action.alive()) co_return;
  std::optional<QString> keptAs;  // the tournament stays as an earlier press made it
  if (!r && kit::CreationID::taken(r.error())) {
    // An earlier press made it, with what the form held then. Its own
    // fields can be edited to the form's; its categories only as they are.
    const bool sameCategories = std::all_of(mayHaveLanded_.begin(), mayHaveLanded_.end(),
                                            [&](const QByteArray& c) { return c == categories; });
    // Which press landed is unknown, so all the noted ones must match. Sending A, losing the
    // answer and sending A again gives A, A: the tournament is updated. Sending B the second time
    // gives A, B: the existing one is fetched and left unchanged.
    if (sameCategories) {
      r = co_await api.updateTournament(creationID_.id(), kit::editOf(body));
    } else {
      r = co_await api.getTournament(creationID_.id());
      if (r) keptAs = kit::qs(r->name);
    }
    if (!action.alive()) co_return;
  } else if (!r && kit::CoreFailure::from(r.error())) {
    // Only one entry is removed, since an earlier press with equal categories may still have
    // landed: A, A becomes A. Failures that reach neither branch leave their entry in the list.
    mayHaveLanded_.removeOne(categories);  // refused: it made nothing
  }
  action.finish();
  // The opener hears of it even when the sheet was closed meanwhile.
  if (r) onCreated_(kit::qs(r->id));
  // Set only when the fetch succeeded, so the opener has been told by now. The notice gets the
  // sheet's parent, as the sheet itself is about to close.
  if (keptAs) {
    showNotice(parentWidget(), QStringLiteral("El torneo ya se había creado con el primer envío, como «%1».").arg(*keptAs),
               QStringLiteral("No se hizo otro. Se abre ese torneo tal como quedó: lo que cambiaste después "
                              "no se guardó."));
  }
  // The callback and the notice run outside code, so the sheet is checked again before its members
  // are used.
  if (!action.alive() || closed()) co_return;
  // On failure the sheet stays open with the form intact, ready for another press with the same
  // creationID_.
  if (!r) setError(kit::creationMessage(r.error()));
  emit requestFinished();
  if (r) accept();
}

}  // namespace quelvas::ui
