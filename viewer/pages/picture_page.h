// The Picture page: the first tab, the live picture in colour.
#pragma once

#include "pages/tab_page.h"

class QLabel;

namespace zolviewer {

class PicturePage : public TabPage {
    Q_OBJECT
public:
    explicit PicturePage(QWidget* parent, int width);
    ~PicturePage() override;

    QLabel* statusText() const { return status_; }
    QWidget* videoHost() const { return videoHost_; }

protected:
    void pageSelected() override;
    void liveHidden() override;
    void liveShown() override;

private:
    QWidget* videoHost_;
    QLabel* status_;
};

}  // namespace zolviewer
