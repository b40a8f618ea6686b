#pragma once

#include <QDate>
#include <QString>

#include <array>

// The covering season this release files: coverings of 2012, communicated in 2013 within
// these windows, each bound inclusive. A new season changes this file only.
namespace temporada_cobertura {

inline constexpr int ano_cobertura = 2012;

struct Janela
{
    int mes;
    int dia;
    const char *codigo;
};

inline constexpr int ano_lancamento = 2013;
inline constexpr std::array<Janela, 7> janelas{{{2, 15, "00012"},
                                                {3, 15, "00042"},
                                                {4, 15, "00043"},
                                                {5, 15, "00044"},
                                                {6, 15, "00045"},
                                                {7, 15, "00046"},
                                                {8, 15, "00047"}}};

// The fee code for a covering communicated on `hoje`; empty once the last window closed.
inline QString codigo_emolumento(const QDate &hoje)
{
    for (const Janela &janela : janelas)
        if (hoje <= QDate(ano_lancamento, janela.mes, janela.dia))
            return QString::fromLatin1(janela.codigo);
    return {};
}

// Not covered: saved free of charge under this code, dated 1 July of the server's year.
inline constexpr const char *codigo_nao_padreada = "00012";

} // namespace temporada_cobertura
