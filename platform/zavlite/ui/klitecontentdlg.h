#pragma once

#include "zavlite/ui/zavliteui_export.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The host's message dialog: an icon, a title, a text and up to two buttons in the host's look.
//
// Button type 0 is the accepting button (the dialog finishes with result 1, QDialog::Accepted);
// type 2 is the cancelling button. The cancelling button, the window frame's close button and
// the Escape key all finish it with result 0 (QDialog::Rejected). A button shows once it has a
// text; other button types are ignored. Shown modal or not as the caller chooses; it reports
// through QDialog::finished(int).
class ZAVLITE_UI_EXPORT KLiteContentDlg : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(KLiteContentDlg)
public:
    // Other values show no icon.
    enum IconType { InformationIcon = 0, WarningIcon = 1, QuestionIcon = 2 };
    enum ButtonType { AcceptButton = 0, CancelButton = 2 };

    KLiteContentDlg(QWidget* parent, int iconType);
    ~KLiteContentDlg() override;

    // Also the window's title.
    void setTitle(const QString& title);
    QString title() const;
    // Plain text; "\r\n" and "\n" both break the line.
    void setContent(const QString& content);
    QString content() const { return m_content; }

    void setButtonText(int buttonType, const QString& text);
    // Null for a type that names no button.
    QPushButton* button(int buttonType) const;

private:
    void buildLayout(int iconType);

    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_accept = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_content;
};
