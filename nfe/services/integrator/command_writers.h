// The writers of an integrator command. Each appends to the text of the tag
// writer it was created on, without indentation or line breaks:
//
//   <Integrador><Identificador><Valor>N</Valor></Identificador>
//   <Componente Nome="C"><Metodo Nome="M"><Parametros>
//   <Parametro><Nome>n</Nome><Valor>v</Valor></Parametro> ...
//   </Parametros></Metodo></Componente></Integrador>
//
// Every "Nome" and "Valor" is a required field of 1 to 99 characters: an
// empty or longer value adds an alert to the writer and is written all the
// same.
#pragma once

#include <string>
#include <string_view>

#include "nfe/document/dfe_enums.h"
#include "nfe/document/field_value.h"
#include "nfe/document/tag_writer.h"

namespace nfe {

class TMetodo {
public:
    explicit TMetodo(TGerador &Gerador) : FGerador(Gerador) {}
    // Whether GerarMetodo and FinalizarMetodo also open and close "Parametros".
    bool AdicionarParametros = true;
    // Opens Integrador, the identifier block, Componente and Metodo.
    void GerarMetodo(int Valor, std::string_view Componente, std::string_view Metodo);
    // Closes what GerarMetodo opened.
    void FinalizarMetodo();

private:
    TGerador &FGerador;
};

class TParametro {
public:
    explicit TParametro(TGerador &Gerador) : FGerador(Gerador) {}
    // One "Parametro" block. `Tipo` is tcStr, tcInt, tcDe2 (two decimals and
    // ".") or tcBoolStr; with `ParseTextoXML` False the value is written
    // without XML escaping (a CDATA section stays as given).
    void GerarParametro(std::string_view Nome, const FieldValue &Valor, TnfxTipoCampo Tipo = tcStr,
                        bool ParseTextoXML = true);

private:
    TGerador &FGerador;
};

class TConstrutor {
public:
    explicit TConstrutor(TGerador &Gerador) : FGerador(Gerador) {}
    // A "Construtor" block holding one parameter.
    void GerarConstructor(std::string_view Nome, std::string_view Valor);

private:
    TGerador &FGerador;
};

} // namespace nfe
