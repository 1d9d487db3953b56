// A Value Change Dump as the tests read it: each change of a one-bit wire,
// with its time and the wire's name, in the order written.
#ifndef TESTS_VCD_READER_H
#define TESTS_VCD_READER_H

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct Change {
    uint64_t t;
    std::string signal;
    char value;
};

// The changes of the file at path; vars, when given, gets each wire's
// type and width ("wire 1") by its name.
inline std::vector<Change> readVcd(const std::string &path, std::map<std::string, std::string> *vars = nullptr)
{
    std::ifstream in(path);
    std::map<std::string, std::string> names; // id -> name
    std::vector<Change> changes;
    uint64_t t = 0;
    for (std::string line; std::getline(in, line);) {
        std::string keyword, type, width, id, name;
        if (line.rfind("$var ", 0) == 0 && std::istringstream(line) >> keyword >> type >> width >> id >> name) {
            names[id] = name;
            if (vars != nullptr) {
                (*vars)[name] = type + " " + width;
            }
            continue;
        }
        std::string word;
        std::istringstream(line) >> word;
        if (word.size() >= 2 && word[0] == '#') {
            t = std::stoull(word.substr(1));
        } else if (word.size() >= 2 && std::string("01xz").find(word[0]) != std::string::npos &&
                   names.count(word.substr(1)) != 0) {
            changes.push_back({t, names[word.substr(1)], word[0]});
        }
    }
    return changes;
}

#endif
