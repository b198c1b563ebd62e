#include "platform/ui/prompts/qt_prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

namespace ui {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::Warning: return QMessageBox::Warning;
        case TMsgDlgType::Error: return QMessageBox::Critical;
        case TMsgDlgType::Information: return QMessageBox::Information;
        case TMsgDlgType::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QString CaptionOf(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::Warning: return "Warning";
        case TMsgDlgType::Error: return "Error";
        case TMsgDlgType::Information: return "Information";
        case TMsgDlgType::Confirmation: return "Confirm";
    }
    return {};
}

QMessageBox::StandardButtons ButtonsOf(TMsgDlgButtons buttons) {
    switch (buttons) {
        case TMsgDlgButtons::Ok: return QMessageBox::Ok;
        case TMsgDlgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case TMsgDlgButtons::YesNo:
        case TMsgDlgButtons::YesNoDefaultNo: return QMessageBox::Yes | QMessageBox::No;
        case TMsgDlgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// Closing the box without a button counts as its escape answer.
TModalResult ResultOf(int button, TMsgDlgButtons buttons) {
    switch (button) {
        case QMessageBox::Ok: return TModalResult::Ok;
        case QMessageBox::Yes: return TModalResult::Yes;
        case QMessageBox::No: return TModalResult::No;
        case QMessageBox::Cancel: return TModalResult::Cancel;
        default: break;
    }
    if (buttons == TMsgDlgButtons::Ok) return TModalResult::Ok;
    return buttons == TMsgDlgButtons::YesNo || buttons == TMsgDlgButtons::YesNoDefaultNo ? TModalResult::No
                                                                                        : TModalResult::Cancel;
}

QString DefaultSuffix(const std::string& defaultExt) {
    QString suffix = Q(defaultExt);
    if (suffix.startsWith("*.")) suffix.remove(0, 2);
    else if (suffix.startsWith('.')) suffix.remove(0, 1);
    return suffix;
}

std::optional<std::string> RunFileDialog(const TFileDialogOptions& options, bool save) {
    QFileDialog dialog(PromptOwner(), Q(options.Title), Q(ExistingStartDirectory(options.InitialDir)),
                       QtFileFilter(options.Filter));
    KeepAboveOwner(dialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save || !options.FileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(DefaultSuffix(options.DefaultExt));
    if (save && !options.ConfirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!options.FileName.empty()) dialog.selectFile(Q(options.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

}  // namespace

QWidget* PromptOwner() {
    // A window kept above the others comes first: a box under it could not
    // be reached.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if ((type == Qt::Window || type == Qt::Dialog || type == Qt::Tool || type == Qt::SplashScreen) &&
            window->isVisible() && !window->isMinimized() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            return window;
    }
    QWidget* active = QApplication::activeWindow();
    return active != nullptr && active->isVisible() && !active->isMinimized() ? active : nullptr;
}

void KeepAboveOwner(QWidget& prompt) {
    const QWidget* owner = prompt.parentWidget();
    if (owner != nullptr && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        prompt.setWindowFlag(Qt::WindowStaysOnTopHint);
}

std::string ExistingStartDirectory(const std::string& dir) {
    if (dir.empty()) return dir;
    QFileInfo at(QDir::cleanPath(QDir(Q(dir)).absolutePath()));
    while (!at.isDir()) {
        const QString parent = at.absolutePath();
        if (parent == at.absoluteFilePath()) return {};
        at = QFileInfo(parent);
    }
    return at.absoluteFilePath().toStdString();
}

QString QtFileFilter(const std::string& filter) {
    const QStringList parts = Q(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) pattern = pattern.trimmed();
        filters << parts[i].trimmed() + " (" + patterns.join(' ') + ")";
    }
    return filters.join(";;");
}

TModalResult TQtPrompts::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    QMessageBox box(IconOf(type), CaptionOf(type), Q(text), ButtonsOf(buttons), PromptOwner());
    KeepAboveOwner(box);
    if (buttons == TMsgDlgButtons::YesNoDefaultNo) box.setDefaultButton(QMessageBox::No);
    return ResultOf(box.exec(), buttons);
}

std::optional<std::string> TQtPrompts::OpenFile(const TFileDialogOptions& options) { return RunFileDialog(options, false); }

std::optional<std::string> TQtPrompts::SaveFile(const TFileDialogOptions& options) { return RunFileDialog(options, true); }

std::optional<std::string> TQtPrompts::ChooseFolder(const std::string& title, const std::string& initialDir) {
    const QString dir =
        QFileDialog::getExistingDirectory(PromptOwner(), Q(title), Q(ExistingStartDirectory(initialDir)));
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
}

bool TQtPrompts::OpenUrl(const std::string& url) { return QDesktopServices::openUrl(QUrl(Q(url))); }

}  // namespace ui
