#pragma once
// The stored fields as the organiser knows them, for the refusals that name a
// field: "el nombre del torneo no admite caracteres de control", not the
// column's name.
#include <string>
#include <string_view>

namespace quelvas::flow {

// The field's name in Spanish with its article ("la fecha de término"). A
// column named in the code without an entry gives the column itself.
std::string_view fieldName(std::string_view table, std::string_view column);

// A database constraint failure in words, from the text of a failed insert or
// update ("insert categories: CHECK constraint failed: group_size BETWEEN 2
// AND 8" reads "el tamaño de los grupos va de 2 a 8"; a missing value of a
// required column reads "falta el cupo"). Empty when the text names no field
// of the table.
std::string constraintInWords(std::string_view text);

}  // namespace quelvas::flow
