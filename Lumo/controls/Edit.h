// The layout's single-line edit (kind 11): EditBase under its own kind.
#pragma once

#include "controls/EditBase.h"

class Edit : public EditBase {
public:
    Edit() = default;
    ~Edit() override = default;
};
