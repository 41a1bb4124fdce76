/*
 * Builds the rating box: a question naming the application, a short message, a centred row of star
 * buttons and a "Not Now" button. Each star finishes the dialog with its own value, from 1 to
 * starCount, as the result. "Not Now" rejects the dialog, which QDialog reports as 0, the same
 * result a closed box gives; that is why 0 means no rating to the caller.
 */
#include <platform/ReviewPromptDialog.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

const QString ReviewPromptDialog::notNowTitle = QStringLiteral("Not Now");
const QString ReviewPromptDialog::messageText = QStringLiteral("Tap a star to rate it.");

namespace {

constexpr int starCount = 5;
const QString starGlyph = QStringLiteral("\u2605");

} // namespace

ReviewPromptDialog::ReviewPromptDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("reviewPrompt"));
    const QString question = QStringLiteral("Enjoying %1?").arg(QGuiApplication::applicationDisplayName());
    setWindowTitle(question);

    auto *title = new QLabel(question, this);
    title->setObjectName(QStringLiteral("reviewTitle"));
    title->setAlignment(Qt::AlignCenter);
    auto *message = new QLabel(messageText, this);
    message->setAlignment(Qt::AlignCenter);

    // Stretches on both sides keep the stars centred between them.
    auto *stars = new QHBoxLayout;
    stars->addStretch();
    for (int value = 1; value <= starCount; ++value) {
        auto *star = new QToolButton(this);
        // Gives each star a distinct name, star1 to star5, to look it up by.
        star->setObjectName(QStringLiteral("star%1").arg(value));
        star->setText(starGlyph);
        star->setAutoRaise(true);
        // The glyph alone carries no meaning, so the accessible name spells the rating out, for
        // example "3 of 5 stars".
        star->setAccessibleName(QStringLiteral("%1 of %2 stars").arg(value).arg(starCount));
        // value is captured by copy, so each button reports its own number; the third star, for
        // example, calls done(3).
        connect(star, &QToolButton::clicked, this, [this, value] { done(value); });
        stars->addWidget(star);
    }
    stars->addStretch();

    auto *notNow = new QPushButton(notNowTitle, this);
    notNow->setObjectName(QStringLiteral("notNowButton"));
    // Rejecting finishes the dialog with result 0.
    connect(notNow, &QPushButton::clicked, this, &QDialog::reject);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(message);
    column->addLayout(stars);
    column->addWidget(notNow);
}
