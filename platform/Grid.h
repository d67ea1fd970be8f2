#pragma once
// TjanGrid: a string grid with fixed rows and columns, column bands, editable cells and three
// writers (CSV with a layout file beside it, XML, HTML). The writers' texts are also given as
// pure functions of the cells, row by row.
#include <QByteArray>
#include <QStringList>
#include <QTableWidget>
#include <vector>

class TjanGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TjanGrid(QWidget* parent = nullptr);

    int RowCount() const { return rowCount(); }
    int ColCount() const { return columnCount(); }
    void SetRowCount(int n);
    void SetColCount(int n);
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    // Row 0 cleared, then the texts from column 0 on.
    void SetHeaderRow(const QStringList& texts);
    std::vector<QStringList> Cells() const;

    // Rows and columns drawn as fixed (not editable) at the top and left.
    void SetFixed(int rows, int cols);
    // Alternate shading of every `columns` columns after the fixed ones (0: none).
    void SetColumnBands(int columns);

    // Write the grid; EInOutError naming the file when it cannot be written. SaveToCSV also
    // writes the layout file (LayoutPath: the same name with the extension ".cvf"), both files
    // or neither: the layout first, so a layout that cannot be written leaves the CSV file as it
    // was; a CSV file that cannot be written then puts the old layout's bytes back (or removes
    // the layout it made) and raises the CSV file's error. When the layout cannot be put back
    // (its old bytes could not be read, or the undo fails) the error adds that the layout file
    // was written and why it could not be put back. A CSV name that is its own layout file's
    // name (any "*.cvf") is refused with EInOutError before anything is written.
    void SaveToCSV(const QString& path) const;
    static QString LayoutPath(const QString& csvPath);
    void SaveToXML(const QString& path) const;
    void SaveToHTML(const QString& path) const;

    // Lines end in CR LF. CSV: every row, column 0 left out, a cell holding a space, a control
    // character, a comma or a double quote quoted (inner quotes doubled). XML: rows from 1,
    // each column from 1 an element named by its row-0 cell; names that are not XML names
    // become "Col" + the column number, a base that is not one gives "rows"/"row"; text is
    // escaped, a carriage return as "&#13;", characters XML 1.0 forbids (other controls,
    // U+FFFE, U+FFFF, lone surrogates) replaced by U+FFFD. HTML: the head declares UTF-8 (the
    // text's encoding), then a table of the rows from 1, columns from 1, the title and the
    // cells escaped as in the XML (HTML and XML parsers alike read back the texts the XML
    // gives), empty cells as a space.
    static QByteArray CsvText(const std::vector<QStringList>& cells);
    static QByteArray XmlText(const std::vector<QStringList>& cells, const QString& base);
    static QByteArray HtmlText(const std::vector<QStringList>& cells, const QString& base);
    QByteArray LayoutText() const;

private:
    void Restyle();
    void Style(int row, int col, QTableWidgetItem& item) const;
    int fixedRows = 0, fixedCols = 0, bands = 0;
};
