// The windows the look-ups and the association open, as a test scripts them:
// each records that it was opened (and what the product picker was given),
// and chooses the row queued for it by code, as its real window leaves its
// dataset; with nothing queued it goes back as the real window does.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/purchasing/data_module.h"
#include "app/purchasing/dialogs.h"
#include "app/purchasing/product_picker.h"

namespace app::testing {

class DeskWindows : public Dialogs {
public:
    Choice<int> buscaprod(Tdm &dm, const TProductPickerRequest &Request) override {
        Opened.push_back("buscaprod");
        Requests.push_back(Request);
        OpenProductPicker(dm, Request);
        if (Products.empty())
            return Dialogs::buscaprod(dm, Request);
        const int codigo = Take(Products);
        if (!dm.tblprod.Locate("codigo", db::Variant(codigo)))
            return Dialogs::buscaprod(dm, Request);
        return codigo;
    }
    void buscasimilar(Tdm &dm) override {
        Opened.push_back("buscasimilar");
        dm.tblsimilar.Open();
        if (Similars.empty() || !dm.tblsimilar.Locate("codigo", db::Variant(Take(Similars))))
            Dialogs::buscasimilar(dm);
    }
    void buscaforma(Tdm &dm) override {
        Opened.push_back("buscaforma");
        dm.tblforma.Open();
        if (Forms.empty() || !dm.tblforma.Locate("codigo", db::Variant(Take(Forms))))
            Dialogs::buscaforma(dm);
    }
    void ajusteprod(Tdm &) override { Opened.push_back("ajusteprod"); }

    std::deque<int> Products, Similars, Forms;
    std::vector<std::string> Opened;
    std::vector<TProductPickerRequest> Requests;

private:
    static int Take(std::deque<int> &Queue) {
        const int value = Queue.front();
        Queue.pop_front();
        return value;
    }
};

} // namespace app::testing
