#pragma once
// TDBNavigator: buttons that move and edit a data source's data set:
// first, prior, next, last, insert, delete (after "Delete record?"), edit,
// post, cancel, refresh. A button is enabled only where its action can
// run (not before the first record, not while not editing, ...).
#include <QWidget>

#include <array>
#include <initializer_list>

#include "platform/dataset/data_set/data_link.h"

class QToolButton;

namespace ui {

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
inline constexpr int kNavigateButtonCount = 10;

class TDBNavigator;

class TNavigatorDataLink : public dataset::TDataLink {
public:
    explicit TNavigatorDataLink(TDBNavigator& navigator) : navigator_(navigator) {}

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void EditingChanged() override;

private:
    TDBNavigator& navigator_;
};

class TDBNavigator : public QWidget {
public:
    explicit TDBNavigator(QWidget* parent = nullptr);
    ~TDBNavigator() override;

    dataset::TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(dataset::TDataSource* source) { link_.SetDataSource(source); }
    void SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons);
    bool ConfirmDelete = true;

    QToolButton& Button(TNavigateBtn button) { return *buttons_[button]; }
    void BtnClick(TNavigateBtn button);
    void UpdateButtons();

private:
    TNavigatorDataLink link_{*this};
    std::array<QToolButton*, kNavigateButtonCount> buttons_{};  // child widgets
};

}  // namespace ui
