#pragma once
#include <QAbstractTableModel>

class PageSearch;

// The hits of a search as a list: page and the line around each hit. Rows follow the
// search as it finds more (thousands of hits cost only the rows on the screen).
class FindResultsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit FindResultsModel(PageSearch *search, QObject *parent = nullptr);
    // Takes in what the search found since the last call.
    void sync();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    PageSearch *m_search;
    int m_rows = 0;
    QString m_text; // the search the rows belong to
};
