/*
 * Shows one account's cloud files in three tabs: all of them, those that came from another
 * account, and the transfer helper's items. The first two tables are rebuilt from the same stored
 * list whenever it is replaced, while the helper table is filled straight from the list handed in.
 * Each row's first cell carries the file id and the unaltered name, and selection, lookups and
 * actions work from those rather than from the shown text. The page itself transfers nothing:
 * buttons and activated rows become signals carrying a copy of the selected file. Each tab swaps
 * its table for a placeholder when it has no rows.
 */
#include "demohost/kfilespage.h"

#include "demohost/kdemotexts.h"
#include "demohost/kdisplaytext.h"
#include "demohost/kfiletypeicon.h"

#include <QAccessible>
#include <QDateTime>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Both roles are set on the cell in column 0 only, so every lookup has to read that column
// whichever cell was picked.
constexpr int idRole = Qt::UserRole;
// The name as the cloud gave it: the shown text has the bidi controls dropped.
constexpr int nameRole = Qt::UserRole + 1;

QString timeText(qint64 seconds)
{
    // A zero or negative time counts as unknown and leaves the cell blank instead of showing a
    // date around 1970. Other values are shown in the computer's local time.
    if (seconds <= 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Items carry text only: a table item never interprets markup.
QTableWidgetItem* textItem(const QString& text, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* item = new QTableWidgetItem(text);
    // Leaving out Qt::ItemIsEditable keeps the cell read-only by itself, whatever edit triggers
    // its table has.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(int(alignment | Qt::AlignVCenter));
    return item;
}

// Every row's first cell must be made here: the selection and search methods read idRole and
// nameRole from it without checking that the cell exists. The icon is chosen from the unaltered
// name, while the text and tooltip use the cleaned one.
QTableWidgetItem* nameItem(const QString& name, qint64 id)
{
    QTableWidgetItem* item = textItem(KDisplayText::name(name));
    item->setIcon(KFileTypeIcon::forName(name));
    item->setData(idRole, id);
    item->setData(nameRole, name);
    item->setToolTip(KDisplayText::toolTip(name));
    return item;
}

QPushButton* toolButton(const QString& text, const QString& objectName, bool primary)
{
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    // A dynamic property, which a style sheet can select on to make the main action stand out.
    button->setProperty("primary", primary);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

KFilesPage::KFilesPage(QWidget* parent)
    : QWidget(parent)
    , m_tabs(new QTabWidget)
    , m_filesStack(new QStackedWidget)
    , m_receivedStack(new QStackedWidget)
    , m_helperStack(new QStackedWidget)
    , m_filesTable(makeTable(
          { KDemoTexts::get("Name"), KDemoTexts::get("Size"), KDemoTexts::get("Modified") }))
    , m_receivedTable(makeTable({ KDemoTexts::get("Name"), KDemoTexts::get("From"),
          KDemoTexts::get("Size"), KDemoTexts::get("Modified") }))
    , m_helperTable(makeTable({ KDemoTexts::get("Name"), KDemoTexts::get("Size"),
          KDemoTexts::get("Source"), KDemoTexts::get("Sent") }))
    , m_receivedHeading(new QLabel)
    , m_status(new QLabel)
    , m_sendButton(toolButton(
          KDemoTexts::get("Send to a nearby computer"), QStringLiteral("sendButton"), true))
{
    setObjectName(QStringLiteral("filesPage"));
    m_filesTable->setObjectName(QStringLiteral("filesTable"));
    m_receivedTable->setObjectName(QStringLiteral("receivedTable"));
    m_helperTable->setObjectName(QStringLiteral("helperTable"));
    m_filesTable->setAccessibleName(KDemoTexts::get("My files"));
    m_receivedTable->setAccessibleName(KDemoTexts::get("Received files"));
    m_helperTable->setAccessibleName(KDemoTexts::get("Transfer helper"));
    // Needed for eventFilter() below to see these tables' focus events.
    for (QTableWidget* table : { m_filesTable, m_receivedTable, m_helperTable })
        table->installEventFilter(this);
    m_tabs->setObjectName(QStringLiteral("filesTabs"));
    m_tabs->setDocumentMode(true);
    // The order of these three calls fixes the tab indexes, and showTab() uses its Tab value
    // directly as an index, so the two must stay in step.
    m_tabs->addTab(buildFilesTab(), KDemoTexts::get("My files"));
    m_tabs->addTab(buildReceivedTab(), KDemoTexts::get("Received files"));
    m_tabs->addTab(buildHelperTab(), KDemoTexts::get("Transfer helper"));
    m_status->setObjectName(QStringLiteral("statusText"));
    // Status text may quote names or messages from elsewhere; as plain text, markup in it is shown
    // literally and not rendered.
    m_status->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 12);
    layout->setSpacing(8);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_status);
    // With no files yet, these three calls bring up the placeholder in every tab, so the page is
    // presentable before the first list arrives.
    fillFiles();
    fillReceived();
    setTransferHelper({});
}

KFilesPage::~KFilesPage() = default;

// A list reached with the keyboard shows a row picked at once, so that the actions on it are
// there without a click.
bool KFilesPage::eventFilter(QObject* watched, QEvent* event)
{
    auto* table = qobject_cast<QTableWidget*>(watched);
    if (table && event->type() == QEvent::FocusIn) {
        // The cast is valid only because the event type was checked first. Mouse focus is left out
        // since the click picks its own row; selecting one here as well would make the selection
        // jump.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::MouseFocusReason && table->rowCount() > 0
            && table->selectedItems().isEmpty())
            table->selectRow(std::max(table->currentRow(), 0));
    }
    // The event is passed on in every case, so the table still handles its focus as usual.
    return QWidget::eventFilter(watched, event);
}

// Shared by the three lists, which all keep the file name in column 0. The table is made without a
// parent; the stacked widget it is added to later takes ownership.
QTableWidget* KFilesPage::makeTable(const QStringList& headers)
{
    auto* table = new QTableWidget(0, headers.size());
    table->setHorizontalHeaderLabels(headers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // selectedFile() relies on this: with whole rows and a single selection, all selected cells
    // belong to one row, so the first of them is enough.
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setAlternatingRowColors(false);
    table->setWordWrap(false);
    // Cutting long names in the middle keeps both the beginning and the extension readable.
    table->setTextElideMode(Qt::ElideMiddle);
    table->setIconSize(QSize(24, 24));
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(40);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The name takes whatever width is left over, and the other columns are as wide as their
    // contents. With four headers, columns 1 to 3 fit their contents and column 0 stretches.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < headers.size(); ++column)
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Reached with Tab, rows picked with the arrows; Tab leaves the list instead of walking
    // its cells.
    table->setFocusPolicy(Qt::StrongFocus);
    table->setTabKeyNavigation(false);
    return table;
}

QWidget* KFilesPage::emptyState(const QString& title, const QString& hint)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("emptyState"));
    auto* icon = new QLabel;
    icon->setPixmap(KFileTypeIcon::forName(QString()).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    auto* heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(hint);
    text->setObjectName(QStringLiteral("mutedText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    auto* layout = new QVBoxLayout(page);
    // Stretches of 1 above and 2 below put the block a little above the middle: of 300 spare
    // pixels, about 100 go above it and 200 below.
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addStretch(2);
    return page;
}

QWidget* KFilesPage::buildFilesTab()
{
    auto* upload = toolButton(KDemoTexts::get("Upload…"), QStringLiteral("uploadButton"), false);
    auto* refresh = toolButton(KDemoTexts::get("Refresh"), QStringLiteral("refreshButton"), false);
    connect(upload, &QPushButton::clicked, this, &KFilesPage::uploadRequested);
    connect(refresh, &QPushButton::clicked, this, &KFilesPage::refreshRequested);
    // Goes through sendSelected() and not straight to a signal, because the file has to be looked
    // up first.
    connect(m_sendButton, &QPushButton::clicked, this, &KFilesPage::sendSelected);
    connect(m_filesTable, &QTableWidget::itemSelectionChanged, this, &KFilesPage::updateActions);
    // A double click or Enter on the row.
    connect(m_filesTable, &QTableWidget::activated, this, [this] {
        // The lookup can come back empty, so nothing is emitted unless a listed file is really
        // selected.
        if (const std::optional<KCloudFile> file = selectedFile())
            Q_EMIT openRequested(*file);
    });

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(upload);
    actions->addWidget(refresh);
    actions->addStretch(1);
    actions->addWidget(m_sendButton);

    // The table must be added first and the placeholder second: fillFiles() shows index 0 for a
    // filled list and index 1 for an empty one. The other two tabs follow the same order.
    m_filesStack->addWidget(m_filesTable);
    m_filesStack->addWidget(emptyState(KDemoTexts::get("No files yet"),
        KDemoTexts::get("Upload a document to send it to a nearby computer.")));
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->addLayout(actions);
    layout->addWidget(m_filesStack, 1);
    return tab;
}

QWidget* KFilesPage::buildReceivedTab()
{
    m_receivedHeading->setObjectName(QStringLiteral("sectionTitle"));
    m_receivedHeading->setTextFormat(Qt::PlainText);
    // Stays hidden until showReceived() has a location to put in it.
    m_receivedHeading->hide();
    m_receivedStack->addWidget(m_receivedTable);
    m_receivedStack->addWidget(emptyState(KDemoTexts::get("Nothing received yet"),
        KDemoTexts::get("Files other accounts send you appear here.")));
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->addWidget(m_receivedHeading);
    layout->addWidget(m_receivedStack, 1);
    return tab;
}

QWidget* KFilesPage::buildHelperTab()
{
    m_helperStack->addWidget(m_helperTable);
    m_helperStack->addWidget(emptyState(KDemoTexts::get("The transfer helper is empty"),
        KDemoTexts::get("Files sent through the transfer helper appear here.")));
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->addWidget(m_helperStack, 1);
    return tab;
}

// Replaces the list while keeping the user's selection in the first tab. If the selected file is
// no longer in the new list, nothing is selected afterwards.
void KFilesPage::setFiles(const QList<KCloudFile>& files)
{
    // Must run before m_files is replaced and the rows are rebuilt, since it reads both.
    const std::optional<KCloudFile> selected = selectedFile();
    m_files = files;
    fillFiles();
    fillReceived();
    if (selected)
        selectRowWithId(m_filesTable, selected->id);
    // Settles the Send button against the final rows, whichever selection signals were sent while
    // the tables were being rebuilt.
    updateActions();
}

void KFilesPage::fillFiles()
{
    // Rows are thrown away and rebuilt rather than compared, which also drops the selection;
    // setFiles() restores it.
    m_filesTable->setRowCount(0);
    for (const KCloudFile& file : qAsConst(m_files)) {
        const int row = m_filesTable->rowCount();
        m_filesTable->insertRow(row);
        m_filesTable->setItem(row, 0, nameItem(file.fname, file.id));
        // Only the shown text gains the sender. The stored name stays as the cloud gave it, so
        // searches by name are not affected.
        if (!file.receivedFrom.isEmpty())
            m_filesTable->item(row, 0)->setText(nameWithSender(file.fname, file.receivedFrom));
        m_filesTable->setItem(row, 1, textItem(KDemoTexts::humanSize(file.fsize)));
        m_filesTable->setItem(row, 2, textItem(timeText(file.mtime)));
    }
    m_filesStack->setCurrentIndex(m_files.isEmpty() ? 1 : 0);
}

void KFilesPage::fillReceived()
{
    // Read before the rows go. This list restores its selection by name, not by id as the first
    // tab does.
    const QString selectedName = m_receivedTable->currentRow() >= 0
        ? m_receivedTable->item(m_receivedTable->currentRow(), 0)->data(nameRole).toString()
        : QString();
    m_receivedTable->setRowCount(0);
    for (const KCloudFile& file : qAsConst(m_files)) {
        // An empty sender marks the account's own file, which does not belong in this tab.
        if (file.receivedFrom.isEmpty())
            continue;
        const int row = m_receivedTable->rowCount();
        m_receivedTable->insertRow(row);
        m_receivedTable->setItem(row, 0, nameItem(file.fname, file.id));
        m_receivedTable->setItem(row, 1, textItem(KDisplayText::name(file.receivedFrom)));
        m_receivedTable->setItem(row, 2, textItem(KDemoTexts::humanSize(file.fsize)));
        m_receivedTable->setItem(row, 3, textItem(timeText(file.mtime)));
        // With several files of the same name, each match replaces the previous selection, so the
        // last one listed ends up selected.
        if (file.fname == selectedName)
            m_receivedTable->selectRow(row);
    }
    // Counts the table's rows rather than m_files, which may hold files none of which were
    // received.
    m_receivedStack->setCurrentIndex(m_receivedTable->rowCount() == 0 ? 1 : 0);
}

// The items are not kept, so each call must bring the full list; an empty one clears the table and
// shows the placeholder.
void KFilesPage::setTransferHelper(const QList<KTransferHelperItem>& items)
{
    m_helperTable->setRowCount(0);
    for (const KTransferHelperItem& item : items) {
        const int row = m_helperTable->rowCount();
        m_helperTable->insertRow(row);
        m_helperTable->setItem(row, 0, nameItem(item.fname, item.fileId));
        m_helperTable->setItem(row, 1, textItem(KDemoTexts::humanSize(item.fsize)));
        m_helperTable->setItem(
            row, 2, textItem(KDisplayText::name(KDemoTexts::sourceName(item.src))));
        m_helperTable->setItem(row, 3, textItem(timeText(item.time)));
    }
    // Each refill selects the bottom row, so an earlier selection in this table is not kept.
    if (!items.isEmpty())
        m_helperTable->selectRow(m_helperTable->rowCount() - 1);
    m_helperStack->setCurrentIndex(items.isEmpty() ? 1 : 0);
}

// Stops at the first row with this id. Without a match, both the selection and the scroll position
// stay as they are.
void KFilesPage::selectRowWithId(QTableWidget* table, qint64 id)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->data(idRole).toLongLong() == id) {
            table->selectRow(row);
            table->scrollToItem(table->item(row, 0));
            return;
        }
    }
}

bool KFilesPage::selectFile(qint64 fileId)
{
    // The id is looked for before the tab is switched, so an unknown one returns false and leaves
    // the view alone.
    for (const KCloudFile& file : qAsConst(m_files)) {
        if (file.id == fileId) {
            showTab(FilesTab);
            selectRowWithId(m_filesTable, fileId);
            return true;
        }
    }
    return false;
}

bool KFilesPage::selectHelperItem(qint64 fileId)
{
    // Searches from the bottom because the same file may be listed more than once: with ids 5, 8,
    // 5 a search for 5 picks the third row.
    for (int row = m_helperTable->rowCount() - 1; row >= 0; --row) {
        if (m_helperTable->item(row, 0)->data(idRole).toLongLong() == fileId) {
            showTab(HelperTab);
            m_helperTable->selectRow(row);
            m_helperTable->scrollToItem(m_helperTable->item(row, 0));
            return true;
        }
    }
    return false;
}

bool KFilesPage::selectFileNamed(const QString& fileName)
{
    // Names need not be unique, so the search runs backwards and the last match wins: for "a.txt"
    // with id 7 followed by "a.txt" with id 9, file 9 is selected. The comparison uses the
    // unaltered name.
    for (auto it = m_files.crbegin(); it != m_files.crend(); ++it) {
        if (it->fname == fileName)
            return selectFile(it->id);
    }
    return false;
}

// Returns a copy, so the result stays valid when setFiles() later replaces the list. It is empty
// both when no row is selected and when the row's id is not in m_files.
std::optional<KCloudFile> KFilesPage::selectedFile() const
{
    const QList<QTableWidgetItem*> items = m_filesTable->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    // Goes back to column 0 because the first selected cell may be any cell of the row, and only
    // that column carries the id.
    const qint64 id = m_filesTable->item(items.first()->row(), 0)->data(idRole).toLongLong();
    for (const KCloudFile& file : m_files) {
        if (file.id == id)
            return file;
    }
    return std::nullopt;
}

void KFilesPage::showReceived(const QString& label, const QString& fileName)
{
    // The levels are joined first and the whole line is cleaned afterwards, so direction controls
    // in any level are removed.
    m_receivedHeading->setText(KDisplayText::name(KDemoTexts::breadcrumb(label)));
    m_receivedHeading->show();
    showTab(ReceivedTab);
    // The last row with this name is taken. If there is none, the heading and the tab have still
    // changed and the selection is left as it was.
    for (int row = m_receivedTable->rowCount() - 1; row >= 0; --row) {
        if (m_receivedTable->item(row, 0)->data(nameRole).toString() == fileName) {
            m_receivedTable->selectRow(row);
            m_receivedTable->scrollToItem(m_receivedTable->item(row, 0));
            return;
        }
    }
}

// Gives text such as "a.txt   ·  from bob". Only the "from %1" part goes through arg(), so a file
// name that itself contains "%1" is not altered.
QString KFilesPage::nameWithSender(const QString& name, const QString& sender)
{
    // Both are isolated: neither can reorder the other or the words between them.
    return KDisplayText::isolated(name) + QStringLiteral("   ·  ")
        + KDemoTexts::get("from %1").arg(KDisplayText::isolated(sender));
}

void KFilesPage::showTab(Tab tab)
{
    m_tabs->setCurrentIndex(tab);
}

void KFilesPage::setStatus(const QString& text, bool isError)
{
    m_status->setText(text);
    m_status->setProperty("error", isError);
    // Qt does not re-evaluate style sheet rules when a dynamic property changes; removing and
    // reapplying the style makes the new "error" value visible.
    m_status->style()->unpolish(m_status);
    m_status->style()->polish(m_status);
}

void KFilesPage::announceStatus(const QString& text)
{
    // The label is updated before the alert is sent, so a screen reader that asks for its text
    // gets the new message.
    setStatus(text, false);
    // A screen reader speaks it wherever the focus is.
    QAccessibleEvent alert(m_status, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void KFilesPage::updateActions()
{
    // Asks for a file rather than a selected row, so the button is enabled only when there is
    // something sendRequested() could carry.
    m_sendButton->setEnabled(selectedFile().has_value());
}

void KFilesPage::sendSelected()
{
    // Looks the file up again at the moment of the click and does not depend on the button's
    // state; with no file found, the user is told what to do instead.
    if (const std::optional<KCloudFile> file = selectedFile())
        Q_EMIT sendRequested(*file);
    else
        setStatus(KDemoTexts::get("Select a file first."), true);
}
