// TStringList: an ordered list of 8-bit strings, optionally kept sorted,
// with name=value lines and text load and save. Comparison ignores case by
// default (Windows-1252 case folding); derived lists may compare otherwise
// by overriding CompareStrings, Find and Sort.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/streams.h"

namespace rtl {

// What a sorted list does with a string it already holds.
enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList &) = default;
    TStringList &operator=(const TStringList &) = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Out-of-range indexes raise EStringListError "List index out of bounds (n)".
    const std::string &Strings(int index) const;
    const std::string &operator[](int index) const { return Strings(index); }
    void Put(int index, std::string_view value); // not on a sorted list

    // On a sorted list the string goes to its place (or is ignored or
    // refused as Duplicates says); the result is its index, or -1 when ignored.
    int Add(std::string_view value);
    void Insert(int index, std::string_view value); // not on a sorted list
    void Delete(int index);
    void Clear() { FItems.clear(); }
    void Exchange(int a, int b); // not on a sorted list
    // The index of the string, or -1.
    int IndexOf(std::string_view value) const;

    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates duplicates) { FDuplicates = duplicates; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);

    // Binary search of a sorted list. On success Index is the first equal
    // item; otherwise where the string would be inserted.
    virtual bool Find(std::string_view value, int &index) const;
    virtual void Sort();
    virtual int CompareStrings(std::string_view a, std::string_view b) const;

    // name=value lines, split at the first separator. A line without the
    // separator is no pair: its name and its value are both empty.
    char NameValueSeparator = '=';
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    int IndexOfName(std::string_view name) const;
    // The value of the first line with that name, or empty.
    std::string Values(std::string_view name) const;
    // Replaces the value of the first line with that name, or adds a line;
    // an empty value deletes the line.
    void SetValue(std::string_view name, std::string_view value);

    // Every line followed by LineBreak ("\r\n" unless changed).
    std::string LineBreak = "\r\n";
    std::string Text() const;
    // Splits at CR LF, LF or lone CR; a final line break adds no empty line.
    void SetText(std::string_view text);

    // Bytes as they are: no code page conversion.
    void LoadFromStream(TStream &stream);
    void SaveToStream(TStream &stream) const;
    void LoadFromFile(const std::string &file_name);
    void SaveToFile(const std::string &file_name) const;

protected:
    std::vector<std::string> FItems;

private:
    void CheckIndex(int index, int limit) const;
    void CheckUnsorted() const;

    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
};

} // namespace rtl
