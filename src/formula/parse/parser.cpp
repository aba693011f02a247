// parser.cpp: recursive descent from tokens to FormulaAst.
//
// Grammar (one function per level; binary levels fold to the left):
//   formula        := ["="] ["+"] comparison END
//   comparison     := concat (("=" | "<>" | "<" | ">" | "<=" | ">=") concat)*
//   concat         := additive ("&" additive)*
//   additive       := multiplicative (("+" | "-") multiplicative)*
//   multiplicative := power (("*" | "/") power)*
//   power          := primary ("^" primary)*
//   primary        := atom postfix*
//   atom           := NUMBER | TEXT | BOOL ["(" ")"] | CELLREF | NAME
//                   | "+" primary | "-" primary
//                   | "(" comparison ")"
//                   | FUNCTION call_args          (LET and LAMBDA shaped below)
//   postfix        := call_args                   (apply the value so far)
//                   | "%"
//   call_args      := "(" [arg ("," arg)*] ")"
//   arg            := CELLREF ":" CELLREF | comparison
//
//   TRUE() and FALSE(), as other programs write the literals, are the booleans themselves.
//   Whole columns and rows arrive from the tokenizer as CELLREF ":" CELLREF.
//   A reference part without "$" is kept as its distance from the base cell (RefPoint).
//
//   LET(name, value, ..., body): odd count >= 3, names are Name nodes, values may be ranges.
//   LAMBDA(param, ..., body): at least the body; params are Name nodes, the body an expression.
//
// Index:
//   Parser state and node helpers
//   levels: parse_comparison ... parse_primary, parse_call_arguments
//   parse_formula, parse_formula_tokens
#include "formula/parse/ast.h"

namespace {

// Turns a token list into a syntax tree by recursive descent, with one Parser passed by reference
// through every level. A level looks at the token at pos and moves past it only once it fits; a
// null or false result travels straight up and ends the parse, so there is no backtracking. Two
// limits hold together: NestingGuard bounds the recursion while parsing, and finish_height bounds
// the depth of the tree that results. parse_formula_tokens is the entry and accepts a tree only
// when no token is left over.
struct Parser {
    // Held by reference: the vector must outlive the parser and stay unchanged, since peek hands
    // out pointers into it.
    const std::vector<FormulaToken>& toks;
    uint32_t base_row = 0, base_col = 0;
    // Never exceeds toks.size(), which keeps the unsigned subtractions in the lookaheads from
    // wrapping.
    size_t pos = 0;
    uint32_t nesting = 0;
};

// With base row 5, a relative row 3 is stored as 3 - 5 = 4294967294, and adding 5 wraps back to 3.
// An absolute part is stored unchanged.
RefPoint token_point(const Parser& p, const FormulaToken& t) {
    RefPoint r;
    r.row_relative = !t.row_absolute;
    r.col_relative = !t.col_absolute;
    r.row = r.row_relative ? t.row - p.base_row : t.row;  // wraps: read back at a base, it gives the row
    r.col = r.col_relative ? t.col - p.base_col : t.col;
    return r;
}

// Counts one level of recursion for the lifetime of a parse function.
struct NestingGuard {
    Parser& p;
    bool ok;
    // The count goes up even when the limit is passed, because the destructor takes one off in
    // either case. The caller must check ok and return before descending.
    explicit NestingGuard(Parser& parser) : p(parser), ok(++parser.nesting <= MAX_PARSE_NESTING) {}
    ~NestingGuard() { --p.nesting; }
};

// Nodes without children keep the height FormulaAst starts with; those with children must go
// through finish_height after the children are attached.
AstNode make_node(AstKind kind) {
    AstNode n = std::make_unique<FormulaAst>();
    n->kind = kind;
    return n;
}

// A range has no expr to ask, so is_range must be tested first.
uint32_t arg_height(const FormulaArg& a) { return a.is_range ? 1 : a.expr->height; }

// Sets the node's height from its children; false when the tree grows too tall.
bool finish_height(FormulaAst& n) {
    uint32_t h = 0;
    if (n.left && n.left->height > h) h = n.left->height;
    if (n.right && n.right->height > h) h = n.right->height;
    for (const FormulaArg& a : n.args) h = arg_height(a) > h ? arg_height(a) : h;
    for (const LetBinding& b : n.bindings) h = arg_height(b.value) > h ? arg_height(b.value) : h;
    if (n.lambda && n.lambda->body->height > h) h = n.lambda->body->height;
    // A chain of operators adds a level per operator through the left fold without any deeper
    // recursion in the parser, so the nesting limit alone would not bound the height.
    n.height = h + 1;
    return n.height <= MAX_TREE_HEIGHT;
}

const FormulaToken* peek(const Parser& p) { return p.pos < p.toks.size() ? &p.toks[p.pos] : nullptr; }

AstNode parse_comparison(Parser& p);
AstNode parse_primary(Parser& p);
bool parse_call_arguments(Parser& p, std::vector<FormulaArg>& out);

using Level = AstNode (*)(Parser&);

// The left fold shared by every binary level.
AstNode parse_binary_level(Parser& p, Level operand, const FormulaOp* ops, size_t op_count) {
    AstNode left = operand(p);
    if (!left) return nullptr;
    for (;;) {
        const FormulaToken* t = peek(p);
        // An operator of another level is not an error here: it stays unread for a caller further
        // up.
        if (!t || t->kind != TokenKind::Op) return left;
        bool match = false;
        for (size_t i = 0; i < op_count; ++i) match = match || t->op == ops[i];
        if (!match) return left;
        FormulaOp op = t->op;
        ++p.pos;
        AstNode right = operand(p);
        if (!right) return nullptr;
        AstNode n = make_node(AstKind::Binary);
        n->op = op;
        n->left = std::move(left);
        n->right = std::move(right);
        if (!finish_height(*n)) return nullptr;
        // The finished node becomes the left operand of the next round, so "1-2-3" is built as
        // (1-2)-3.
        left = std::move(n);
    }
}

// Folds to the left like the other levels, so "2^3^2" is (2^3)^2. The operands are primaries,
// which take their sign with them: "-2^2" is (-2)^2, and "2^-1" needs no parentheses.
AstNode parse_power(Parser& p) {
    static const FormulaOp ops[] = {FormulaOp::Pow};
    return parse_binary_level(p, parse_primary, ops, 1);
}
AstNode parse_multiplicative(Parser& p) {
    static const FormulaOp ops[] = {FormulaOp::Mul, FormulaOp::Div};
    return parse_binary_level(p, parse_power, ops, 2);
}
AstNode parse_additive(Parser& p) {
    static const FormulaOp ops[] = {FormulaOp::Add, FormulaOp::Sub};
    return parse_binary_level(p, parse_multiplicative, ops, 2);
}
AstNode parse_concat(Parser& p) {
    static const FormulaOp ops[] = {FormulaOp::Concat};
    return parse_binary_level(p, parse_additive, ops, 1);
}
// Parentheses and call arguments come back in here, so this level carries a guard. Together with
// those in parse_primary and parse_call_arguments it covers each cycle of the recursion.
AstNode parse_comparison(Parser& p) {
    NestingGuard guard(p);
    if (!guard.ok) return nullptr;
    static const FormulaOp ops[] = {FormulaOp::Eq, FormulaOp::Ne, FormulaOp::Lt, FormulaOp::Gt, FormulaOp::Le, FormulaOp::Ge};
    return parse_binary_level(p, parse_concat, ops, 6);
}

// Expects pos at "(" and on success leaves it just after the matching ")". An empty list is fine,
// but an empty argument, as in "(1,)", fails in parse_atom.
bool parse_call_arguments(Parser& p, std::vector<FormulaArg>& out) {
    NestingGuard guard(p);
    if (!guard.ok) return false;
    const FormulaToken* t = peek(p);
    if (!t || t->kind != TokenKind::LParen) return false;
    ++p.pos;
    t = peek(p);
    if (t && t->kind == TokenKind::RParen) { ++p.pos; return true; }
    for (;;) {
        FormulaArg arg;
        // A range is recognized by three tokens of lookahead, and just here as a whole argument.
        // In "(A1:B2)" used as grouping, or in "SUM(A1:B2*2)", the token after the part already
        // read fits nothing and the parse fails.
        if (p.toks.size() - p.pos >= 3 && p.toks[p.pos].kind == TokenKind::CellRef &&
            p.toks[p.pos + 1].kind == TokenKind::Colon && p.toks[p.pos + 2].kind == TokenKind::CellRef) {
            const FormulaToken& a = p.toks[p.pos];
            const FormulaToken& b = p.toks[p.pos + 2];
            arg.is_range = true;
            arg.first = token_point(p, a);
            arg.second = token_point(p, b);
            arg.sheet_first = a.sheet;
            arg.sheet_second = b.sheet;
            p.pos += 3;
        } else {
            arg.expr = parse_comparison(p);
            if (!arg.expr) return false;
        }
        out.push_back(std::move(arg));
        t = peek(p);
        if (!t) return false;
        if (t->kind == TokenKind::Comma) { ++p.pos; continue; }
        if (t->kind == TokenKind::RParen) { ++p.pos; return true; }
        return false;
    }
}

// Ranges are ruled out first because their expr is empty.
bool is_name_arg(const FormulaArg& a) { return !a.is_range && a.expr->kind == AstKind::Name; }

// Regroups a flat argument list into bindings and a body kept in left. LET(x,2,x*3) has three
// arguments: the binding of x to 2, then the body x*3. An even count would leave a name without a
// value or no body.
AstNode shape_let(std::vector<FormulaArg> args) {
    if (args.size() < 3 || args.size() % 2 == 0) return nullptr;
    AstNode n = make_node(AstKind::Let);
    size_t last = args.size() - 1;
    for (size_t i = 0; i < last; i += 2) {
        if (!is_name_arg(args[i])) return nullptr;
        LetBinding b;
        b.name = args[i].expr->text;
        b.value = std::move(args[i + 1]);
        n->bindings.push_back(std::move(b));
    }
    if (args[last].is_range) return nullptr;
    n->left = std::move(args[last].expr);
    if (!finish_height(*n)) return nullptr;
    return n;
}

// The last argument is the body and those before it are parameters: LAMBDA(x,y,x+y) has two,
// LAMBDA(1) has none.
AstNode shape_lambda(std::vector<FormulaArg> args) {
    if (args.empty()) return nullptr;
    size_t last = args.size() - 1;
    auto def = std::make_shared<LambdaDef>();
    for (size_t i = 0; i < last; ++i) {
        if (!is_name_arg(args[i])) return nullptr;
        def->params.push_back(*args[i].expr->text);
    }
    if (args[last].is_range) return nullptr;
    def->body = SharedAst(std::move(args[last].expr));
    AstNode n = make_node(AstKind::Lambda);
    n->lambda = std::move(def);
    if (!finish_height(*n)) return nullptr;
    return n;
}

AstNode parse_atom(Parser& p) {
    const FormulaToken* t = peek(p);
    if (!t) return nullptr;
    // Moved on before the switch, so in the cases below t is the token being read and pos already
    // the one after it.
    ++p.pos;
    switch (t->kind) {
    case TokenKind::Number: {
        AstNode n = make_node(AstKind::Number);
        n->number = t->number;
        return n;
    }
    case TokenKind::Text:
    case TokenKind::Name: {
        AstNode n = make_node(t->kind == TokenKind::Text ? AstKind::Text : AstKind::Name);
        n->text = make_shared_text(t->text);
        return n;
    }
    case TokenKind::Bool: {
        AstNode n = make_node(AstKind::Bool);
        n->boolean = t->boolean;
        // Taken here, or parse_primary would see the "(" and build an Apply node on the boolean.
        if (p.toks.size() - p.pos >= 2 && p.toks[p.pos].kind == TokenKind::LParen &&
            p.toks[p.pos + 1].kind == TokenKind::RParen)
            p.pos += 2;
        return n;
    }
    case TokenKind::CellRef: {
        AstNode n = make_node(AstKind::CellRef);
        RefPoint at = token_point(p, *t);
        n->row = at.row;
        n->col = at.col;
        n->row_relative = at.row_relative;
        n->col_relative = at.col_relative;
        n->sheet = t->sheet;
        return n;
    }
    case TokenKind::Op: {
        // Only a sign can start an operand; a formula such as "*2" stops here.
        if (t->op != FormulaOp::Add && t->op != FormulaOp::Sub) return nullptr;
        bool negate = t->op == FormulaOp::Sub;
        AstNode operand = parse_primary(p);
        // A plus sign leaves no node behind. The operand is a primary with its postfixes, so "-5%"
        // negates 5%.
        if (!operand || !negate) return operand;
        AstNode n = make_node(AstKind::Negate);
        n->left = std::move(operand);
        if (!finish_height(*n)) return nullptr;
        return n;
    }
    case TokenKind::Function: {
        BuiltinFunction id = t->function;
        std::vector<FormulaArg> args;
        if (!parse_call_arguments(p, args)) return nullptr;
        // LET and LAMBDA go through the ordinary argument parser, which yields their names as Name
        // nodes, and are reshaped afterwards. A wrong shape fails the whole formula.
        if (id == FN_LET) return shape_let(std::move(args));
        if (id == FN_LAMBDA) return shape_lambda(std::move(args));
        AstNode n = make_node(AstKind::Call);
        n->function = id;
        n->args = std::move(args);
        if (!finish_height(*n)) return nullptr;
        return n;
    }
    // Parentheses get no node of their own; the grouping survives in the shape of the tree.
    case TokenKind::LParen: {
        AstNode inner = parse_comparison(p);
        if (!inner) return nullptr;
        const FormulaToken* close = peek(p);
        if (!close || close->kind != TokenKind::RParen) return nullptr;
        ++p.pos;
        return inner;
    }
    default: return nullptr;
    }
}

// Wraps the atom in one node per postfix, innermost first: LAMBDA(x,x*2)(5)% is a Percent over an
// Apply over the Lambda. Any atom followed by "(" becomes an Apply, with the value being applied
// in left.
AstNode parse_primary(Parser& p) {
    NestingGuard guard(p);
    if (!guard.ok) return nullptr;
    AstNode node = parse_atom(p);
    if (!node) return nullptr;
    for (;;) {
        const FormulaToken* t = peek(p);
        if (t && t->kind == TokenKind::LParen) {
            AstNode n = make_node(AstKind::Apply);
            if (!parse_call_arguments(p, n->args)) return nullptr;
            n->left = std::move(node);
            if (!finish_height(*n)) return nullptr;
            node = std::move(n);
        } else if (t && t->kind == TokenKind::Percent) {
            ++p.pos;
            AstNode n = make_node(AstKind::Percent);
            n->left = std::move(node);
            if (!finish_height(*n)) return nullptr;
            node = std::move(n);
        } else {
            return node;
        }
    }
}

}  // namespace

// Relative references are stored as distances from the given base, so the tree has to be read back
// with a base too. An empty list or a failed parse gives nullopt.
std::optional<SharedAst> parse_formula_tokens(const std::vector<FormulaToken>& toks, uint32_t base_row,
                                              uint32_t base_col) {
    if (toks.empty()) return std::nullopt;
    Parser p{toks, base_row, base_col};
    AstNode root = parse_comparison(p);
    // Leftover tokens mean that just a front part was a formula, as in "A1:B2", where parsing
    // stops at the colon.
    if (!root || p.pos != toks.size()) return std::nullopt;
    return SharedAst(std::move(root));
}

std::optional<SharedAst> parse_formula(std::string_view text) {
    auto toks = tokenize_formula(formula_body(text));
    if (!toks) return std::nullopt;
    // With base 0, 0 the distance of a relative part equals its own row or column.
    return parse_formula_tokens(*toks, 0, 0);
}
