import pytest

from corvane import CorvaneError, Currency, MarketIndex

NAMED = ["SOFR", "SOFRCompounded", "TermSOFR1m", "TermSOFR3m", "TermSOFR6m", "TermSOFR12m", "ESTR", "EURIBOR1m",
         "EURIBOR3m", "EURIBOR6m", "EURIBOR12m", "SONIA", "TONAR", "TIBOR3m", "TIBOR6m", "SARON", "CORRA", "AONIA",
         "NZONIA", "NOWA", "SWESTR", "ICP", "VIX"]

PARSE_FAILURE = ("invalid MarketIndex '{}' (expected one of: " + ", ".join(NAMED) + "); an index with data reads "
                 "from the text it prints: EQ:<name>, CREDIT:<name>, FX:<base><quote>, "
                 "COLL:<currency>/<collateral currency> or OTHER:<name>")


def test_named_indices_are_fixed_class_attributes():
    assert [k for k, v in vars(MarketIndex).items() if isinstance(v, MarketIndex)] == NAMED
    assert MarketIndex.SOFR is MarketIndex.SOFR
    parsed = MarketIndex.parse("sofr")
    assert parsed == MarketIndex.SOFR and parsed is not MarketIndex.SOFR
    assert hash(parsed) == hash(MarketIndex.SOFR)


@pytest.mark.parametrize("number, name", enumerate(NAMED))
def test_named_index_texts_and_hash(number, name):
    index = getattr(MarketIndex, name)
    assert MarketIndex.parse(name.lower()) == index
    assert str(index) == name
    assert repr(index) == f"MarketIndex('{name}')"
    # A named index hashes like the enumeration variant of the same number.
    currencies = [v for v in vars(Currency).values() if isinstance(v, Currency)]
    if number < len(currencies):
        assert hash(index) == hash(currencies[number])


@pytest.mark.parametrize("index, text", [
    (MarketIndex.equity("SPX"), "EQ:SPX"),
    (MarketIndex.equity(""), "EQ:"),
    (MarketIndex.credit("ACME"), "CREDIT:ACME"),
    (MarketIndex.other("SOFR"), "OTHER:SOFR"),
    (MarketIndex.other("it's"), "OTHER:it's"),
    (MarketIndex.fx_pair("usd", "EUR"), "FX:USDEUR"),
    (MarketIndex.fx_pair(quote=Currency.JPY, base="GBP"), "FX:GBPJPY"),
    (MarketIndex.collateral("USD", "EUR"), "COLL:USD/EUR"),
    (MarketIndex.collateral(Currency.USD, Currency.USD), "COLL:USD/USD"),
    (MarketIndex.TIBOR3m, "TIBOR3m"),
])
def test_display_texts(index, text):
    assert str(index) == text
    assert repr(index) == f"MarketIndex('{text}')"


@pytest.mark.parametrize("first, second, equal", [
    (MarketIndex.equity("ACME"), MarketIndex.equity("ACME"), True),
    (MarketIndex.equity("ACME"), MarketIndex.equity("acme"), False),
    (MarketIndex.equity("ACME"), MarketIndex.credit("ACME"), False),
    (MarketIndex.equity("ACME"), MarketIndex.other("ACME"), False),
    (MarketIndex.other("SOFR"), MarketIndex.SOFR, False),
    (MarketIndex.fx_pair("USD", "EUR"), MarketIndex.fx_pair("usd", "eur"), True),
    (MarketIndex.fx_pair("USD", "EUR"), MarketIndex.fx_pair("EUR", "USD"), False),
    (MarketIndex.collateral("USD", "EUR"), MarketIndex.collateral("USD", "EUR"), True),
    (MarketIndex.collateral("USD", "EUR"), MarketIndex.fx_pair("USD", "EUR"), False),
    (MarketIndex.parse("estr"), MarketIndex.ESTR, True),
])
def test_equality_and_hash(first, second, equal):
    assert (first == second) is equal
    assert (first != second) is not equal
    if equal:
        assert hash(first) == hash(second)


def siphash13(data):
    """Reference SipHash-1-3 with both keys zero, as a signed Python hash."""
    mask = (1 << 64) - 1
    v = [0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573]

    def rotl(x, b):
        return ((x << b) | (x >> (64 - b))) & mask

    def sip_round():
        v[0] = (v[0] + v[1]) & mask; v[1] = rotl(v[1], 13) ^ v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & mask; v[3] = rotl(v[3], 16) ^ v[2]
        v[0] = (v[0] + v[3]) & mask; v[3] = rotl(v[3], 21) ^ v[0]
        v[2] = (v[2] + v[1]) & mask; v[1] = rotl(v[1], 17) ^ v[2]; v[2] = rotl(v[2], 32)

    tail = len(data) % 8
    blocks = [int.from_bytes(data[i:i + 8], "little") for i in range(0, len(data) - tail, 8)]
    blocks.append(int.from_bytes(data[len(data) - tail:], "little") | ((len(data) & 0xFF) << 56))
    for m in blocks:
        v[3] ^= m
        sip_round()
        v[0] ^= m
    v[2] ^= 0xFF
    for _ in range(3):
        sip_round()
    digest = v[0] ^ v[1] ^ v[2] ^ v[3]
    signed = digest - (1 << 64) if digest >= 1 << 63 else digest
    return -2 if signed == -1 else signed


def u64(n):
    return n.to_bytes(8, "little")


@pytest.mark.parametrize("index, stream", [
    (MarketIndex.SOFR, u64(0)),
    (MarketIndex.VIX, u64(22)),
    (MarketIndex.equity("SPX"), u64(23) + b"SPX\xff"),
    (MarketIndex.equity(""), u64(23) + b"\xff"),
    (MarketIndex.fx_pair("USD", "EUR"), u64(24) + u64(0) + u64(1)),
    (MarketIndex.collateral("GBP", "USD"), u64(25) + u64(13) + u64(0)),
    (MarketIndex.credit("Société"), u64(26) + "Société".encode() + b"\xff"),
    (MarketIndex.other("a much longer custom index name"), u64(27) + b"a much longer custom index name\xff"),
])
def test_hash_byte_stream(index, stream):
    assert hash(index) == siphash13(stream)


def test_indices_are_dict_keys_and_do_not_order():
    table = {MarketIndex.ESTR: 1, MarketIndex.equity("X"): 2}
    assert table[MarketIndex.parse("ESTR")] == 1
    assert table[MarketIndex.equity("X")] == 2
    assert MarketIndex.SOFR != "SOFR" and not (MarketIndex.SOFR == "SOFR")
    with pytest.raises(TypeError):
        sorted([MarketIndex.SOFR, MarketIndex.ESTR])


@pytest.mark.parametrize("text", ["TIBOR 3m", " SOFR", "Equity", "SPX", "eq:SPX", ""])
def test_parse_failures(text):
    with pytest.raises(CorvaneError) as info:
        MarketIndex.parse(text)
    assert str(info.value) == PARSE_FAILURE.format(text)


# Every index reads back from the text it prints; an Other index prints "OTHER:" and its
# name, so that one named like a built-in index (or like a printed form) stays itself.
@pytest.mark.parametrize("index", [getattr(MarketIndex, name) for name in NAMED] + [
    MarketIndex.equity("SPX"), MarketIndex.equity(""), MarketIndex.credit("ACME"), MarketIndex.fx_pair("EUR", "USD"),
    MarketIndex.collateral("EUR", "USD"), MarketIndex.collateral("USD", "USD"), MarketIndex.other("ACME"),
    MarketIndex.other("SOFR"), MarketIndex.other(""), MarketIndex.other("EQ:SPX"), MarketIndex.other("OTHER:X"),
], ids=repr)
def test_every_index_reads_back_from_the_text_it_prints(index):
    assert MarketIndex.parse(str(index)) == index
    assert repr(index) == f"MarketIndex('{index}')"


# Texts and records written before read as they did.
@pytest.mark.parametrize("text, index", [
    ("OTHER:ACME", MarketIndex.other("ACME")),
    ("EQ:SPX", MarketIndex.equity("SPX")),
    ("COLL:EUR/USD", MarketIndex.collateral("EUR", "USD")),
    ("euribor3m", MarketIndex.EURIBOR3m),
])
def test_earlier_texts_read_as_before(text, index):
    assert MarketIndex.parse(text) == index


def test_parse_folds_letters_only():
    assert MarketIndex.parse("TIBOR3M") == MarketIndex.TIBOR3m


@pytest.mark.parametrize("call, message", [
    (lambda: MarketIndex.fx_pair("USD", "usd"), "Invalid value error: FxPair: base and quote must differ, got USD/USD"),
    (lambda: MarketIndex.fx_pair(5, "EUR"), "invalid currency: expected a currency enum or string, got int"),
    (lambda: MarketIndex.fx_pair("USD", None), "invalid currency: expected a currency enum or string, got NoneType"),
    (lambda: MarketIndex.collateral("USD", "XXX"),
     "invalid Currency 'XXX' (expected one of: USD, EUR, JPY, ZAR, CLP, CLF, CHF, BRL, COP, MXN, AUD, CAD, CNY, GBP, "
     "NZD, NOK, SEK, PEN, CNH, INR, TWD, HKD, KRW, DKK, IDR)"),
])
def test_constructor_refusals(call, message):
    with pytest.raises(CorvaneError) as info:
        call()
    assert str(info.value) == message
    assert not getattr(info.value, "__notes__", None)


@pytest.mark.parametrize("method", ["equity", "credit", "other", "parse"])
def test_text_parameters_refuse_other_types_with_a_note(method):
    parameter = "s" if method == "parse" else "name"
    with pytest.raises(TypeError) as info:
        getattr(MarketIndex, method)(42)
    assert info.value.__notes__ == [f"while processing '{parameter}'"]


def test_static_method_order_and_signatures():
    methods = [k for k, v in vars(MarketIndex).items() if isinstance(v, staticmethod)]
    assert methods == ["equity", "fx_pair", "collateral", "credit", "other", "parse"]
    assert MarketIndex.collateral.__text_signature__ == "(currency, collateral_currency)"
    assert MarketIndex.fx_pair.__doc__ == "A directed FX spot pair (1 base = x quote)."


@pytest.mark.parametrize("code, name, symbol, precision, numeric", [
    ("USD", "US Dollar", "$", 2, 840),
    ("EUR", "Euro", "€", 2, 978),
    ("JPY", "Japanese Yen", "¥", 0, 392),
    ("CLF", "Chilean Unidad de Fomento", "UF", 4, 990),
    ("AUD", "Australian Dollar", "A$", 2, 36),
    ("CNH", "Chinese Yuan (offshore)", "¥", 2, 156),
    ("KRW", "South Korean Won", "₩", 0, 410),
    ("IDR", "Indonesian Rupiah", "Rp", 2, 360),
])
def test_currency_getters(code, name, symbol, precision, numeric):
    currency = getattr(Currency, code)
    assert (currency.code, currency.name, currency.symbol, currency.precision, currency.numeric_code) == \
        (code, name, symbol, precision, numeric)
    with pytest.raises(AttributeError):
        currency.code = "XXX"


def test_currencies_sharing_data_stay_distinct():
    assert Currency.CNH.numeric_code == Currency.CNY.numeric_code and Currency.CNH.symbol == Currency.CNY.symbol
    assert Currency.CNH != Currency.CNY
    assert Currency.parse("usd") is Currency.parse("Usd") is Currency.USD
    assert Currency.USD != 0
