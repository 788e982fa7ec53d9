// The `call<Answer>('name', ...)` sites of the API clients, read by the TypeScript compiler over
// the given files (name to text), with the answer type each site gives.
import ts from 'typescript';

export interface TypedCall {
  // The command's name; null where the first argument is not a string literal.
  command: string | null;
  type: ts.Type;
}

export function typedCalls(files: Record<string, string>): { checker: ts.TypeChecker; calls: TypedCall[] } {
  const options: ts.CompilerOptions = { strict: true, target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext, moduleResolution: ts.ModuleResolutionKind.Bundler, noEmit: true, types: [] };
  const host = ts.createCompilerHost(options);
  const plain = { getSourceFile: host.getSourceFile, fileExists: host.fileExists, readFile: host.readFile };
  host.getSourceFile = (name, version, ...rest) => (name in files ? ts.createSourceFile(name, files[name], version) : plain.getSourceFile(name, version, ...rest));
  host.fileExists = (name) => name in files || plain.fileExists(name);
  host.readFile = (name) => files[name] ?? plain.readFile(name);
  const program = ts.createProgram(Object.keys(files), options, host);
  const checker = program.getTypeChecker();
  const calls: TypedCall[] = [];
  for (const name of Object.keys(files)) {
    const visit = (node: ts.Node) => {
      if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === 'call' && node.typeArguments?.length) {
        const first = node.arguments[0];
        calls.push({ command: first && ts.isStringLiteral(first) ? first.text : null, type: checker.getTypeFromTypeNode(node.typeArguments[0]) });
      }
      ts.forEachChild(node, visit);
    };
    visit(program.getSourceFile(name)!);
  }
  return { checker, calls };
}
