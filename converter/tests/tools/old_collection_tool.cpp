// The program test's helper: `write DIR` makes an old collection in DIR
// (five issues, two of them blank, two titles, three trades); `count DIR`
// prints the number of records of each converted table in DIR as
// "comic N books N trades N".
#include <cstring>
#include <iostream>
#include <string>

#include "engine/components/session_list.h"
#include "engine/components/table/vantrel_table.h"
#include "engine/storage/cursor/data_cursor.h"
#include "old_collection.h"
#include "platform/dataset/component/component.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: old_collection_tool write|count DIR\n";
        return 2;
    }
    const std::string dir = argv[2];
    if (std::strcmp(argv[1], "write") == 0) {
        paradox_fixture::WriteOldCollection(
            dir,
            {{"Spider-Man", 1.0, "Issue", "First", std::string(300, 's')},
             {"Spider-Man", std::nullopt, "Issue", "", ""},
             {"Batman", 12.0, "Annual", "Second", ""},
             {"Batman", 2.5, "Special", "Third", ""},
             {"Batman", std::nullopt, "Issue", "", ""}},
            {{"Spider-Man", "Marvel", 1, "notes"}, {"Batman", "DC", 2, ""}},
            {{1, "Year One", "DC", 9.95}, {2, "Maus", "Pantheon", 14.0}, {3, "Watchmen", "DC", 19.99}});
        return 0;
    }
    try {
        vantrel::TSessionListScope sessions;
        for (const char* name : {"comic", "books", "trades"}) {
            auto table = dataset::MakeComponent<vantrel::TVantrelTable>();
            table->SetDatabaseName(dir + "/");
            table->SetTableName(std::string(name) + ".dat");
            table->Open();
            std::cout << name << ' ' << table->RecordCount() << (std::strcmp(name, "trades") == 0 ? "\n" : " ");
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
