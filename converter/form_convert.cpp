#include "converter/form_convert.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/ui/prompts/prompts.h"

namespace panelvault {

namespace {

// The prompts of one run: while a box is up the window gives up staying on
// top, so that the box is not hidden behind it, and takes it back after.
class TTopMostBoxes : public ui::TPrompts {
public:
    explicit TTopMostBoxes(QWidget& window) : window_(window), inner_(ui::Prompts()) {}

    ui::TModalResult MessageDlg(const std::string& text, ui::TMsgDlgType type, ui::TMsgDlgButtons buttons) override {
        const bool onTop = window_.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        const bool visible = window_.isVisible();
        if (onTop) SetOnTop(false, visible);
        struct TRestore {
            TTopMostBoxes& boxes;
            bool onTop, visible;
            ~TRestore() {
                if (onTop) boxes.SetOnTop(true, visible);
            }
        } restore{*this, onTop, visible};
        return inner_.MessageDlg(text, type, buttons);
    }
    std::optional<std::string> OpenFile(const ui::TFileDialogOptions& options) override { return inner_.OpenFile(options); }
    std::optional<std::string> SaveFile(const ui::TFileDialogOptions& options) override { return inner_.SaveFile(options); }
    std::optional<std::string> ChooseFolder(const std::string& title, const std::string& initialDir) override {
        return inner_.ChooseFolder(title, initialDir);
    }
    bool OpenUrl(const std::string& url) override { return inner_.OpenUrl(url); }

private:
    void SetOnTop(bool onTop, bool visible) {
        window_.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        // Changing a flag hides the window; a closed one stays closed.
        if (visible && !window_.isVisible()) window_.show();
        if (visible) {
            window_.activateWindow();
            QApplication::setActiveWindow(&window_);
        }
    }

    QWidget& window_;
    ui::TPrompts& inner_;
};

}  // namespace

TFormConvert::TFormConvert(std::filesystem::path programDir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      conversion_(std::move(programDir), *this) {
    setObjectName("FormConvert");
    setWindowTitle("Panelporter");
    auto* layout = new QVBoxLayout(this);
    panel1_ = new QLabel(this);
    panel1_->setObjectName("Panel1");
    panel1_->setAlignment(Qt::AlignCenter);
    panel1_->setFrameShape(QFrame::Panel);
    panel1_->setFrameShadow(QFrame::Sunken);
    gauge_ = new QProgressBar(this);
    gauge_->setObjectName("Gauge");
    gauge_->setTextVisible(false);
    gauge_->setRange(0, 100);
    gauge_->setValue(0);
    gauge_->hide();
    layout->addWidget(panel1_);
    layout->addWidget(gauge_);
    resize(360, 90);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = frameGeometry();
        area.moveCenter(screen->availableGeometry().center());
        move(area.topLeft());
    }
}

TFormConvert::~TFormConvert() = default;

bool TFormConvert::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return handled;
}

void TFormConvert::FormActivate() {
    if (started_) return;
    started_ = true;
    TTopMostBoxes boxes(*this);
    ui::TScopedPrompts scope(boxes);
    outcome_ = conversion_.Activate();
    if (*outcome_ != TConversionOutcome::Stopped) close();
}

void TFormConvert::SetStatus(const std::string& text, bool repaint) {
    panel1_->setText(QString::fromStdString(text));
    if (repaint) panel1_->repaint();
}

void TFormConvert::ShowGauge() { gauge_->show(); }

void TFormConvert::SetGaugeMax(int maximum) { gauge_->setMaximum(std::max(maximum, 1)); }

void TFormConvert::SetGauge(int position) { gauge_->setValue(std::min(position, gauge_->maximum())); }

}  // namespace panelvault
