#include "app/catalogue/title_lists.h"

#include "app/quick_lists.h"
#include "engine/components/data_set/vantrel_data_set.h"
#include "platform/dataset/data_set/data_set.h"

namespace panelvault {

std::vector<std::string> PublisherList(const settings::TRegIniFile& settings) {
    std::vector<std::string> publishers;
    for (const QString& entry : ReadQuickList(settings, "Publishers")) publishers.push_back(entry.toStdString());
    return publishers;
}

void FilterByPublisher(dataset::TDataSet& titles, const std::string& publisher) {
    if (publisher == kAllPublishers) {
        titles.SetFilter("");
        titles.SetFiltered(false);
        return;
    }
    dataset::TFilterOptions options = titles.FilterOptions();
    options.noPartialCompare = true;
    titles.SetFilterOptions(options);
    titles.SetFilter("Publisher = " + vantrel::QuoteFilterLiteral(StoredText(publisher, kPublisherLength)));
    titles.SetFiltered(true);
}

void RememberAddedTitle(settings::TRegIniFile& settings, const TTitleValues& title) {
    AddQuickListEntry(settings, "Series", QString::fromStdString(title.Books));
    AddQuickListEntry(settings, "Publishers", QString::fromStdString(title.Publisher));
}

void RememberEditedTitle(settings::TRegIniFile& settings, vantrel::TVantrelQuery& query, const std::string& oldBooks,
                         const TTitleValues& title) {
    if (CountTitles(query, oldBooks) == 0) RemoveQuickListEntry(settings, "Series", QString::fromStdString(oldBooks));
    RememberAddedTitle(settings, title);
}

}  // namespace panelvault
