/*
 * Joins "C:\\" and "a.txt" as "C:\\a.txt", and "C:\\QKREL" and "a.txt" as "C:\\QKREL\\a.txt".
 */
#include "join_path.h"

std::string JoinPath(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    if (directory.back() == '\\')
        return directory + name;
    return directory + '\\' + name;
}
