/*
 * Presents the hits of a PageSearch as a two-column table of page number and context text. The
 * model keeps its own row count, and callers bring it up to date with sync while the search runs:
 * new hits become inserted rows, while a new search text or a shrunken hit list resets the model.
 */
#include "FindResults.h"

#include "PageSearch.h"
#include "document/TQRPrinter.h"

FindResultsModel::FindResultsModel(PageSearch *search, QObject *parent)
    : QAbstractTableModel(parent), m_search(search)
{
}

void FindResultsModel::sync()
{
    const int found = int(m_search->hits().size());
    // Fewer hits than shown rows means the list restarted, so appending rows would leave stale
    // ones behind.
    if (m_search->text() != m_text || found < m_rows) {
        // Another search: its rows from the start.
        beginResetModel();
        m_text = m_search->text();
        m_rows = found;
        endResetModel();
    } else if (found > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, found - 1);
        m_rows = found;
        endInsertRows();
    }
}

int FindResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int FindResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant FindResultsModel::data(const QModelIndex &index, int role) const
{
    // Rows are checked against both counts, since the search can change between sync calls.
    if (!index.isValid() || index.row() >= m_rows || index.row() >= m_search->hits().size())
        return QVariant();
    const SearchHit &hit = m_search->hits()[index.row()];
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? QVariant(hit.page) : QVariant(m_search->context(hit));
    if (role == Qt::ToolTipRole && index.column() == 1)
        return m_search->context(hit, nullptr, 400);
    if (role == Qt::TextAlignmentRole && index.column() == 0)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
}

QVariant FindResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return section == 0 ? tr("Стр.") : tr("Текст");
}
