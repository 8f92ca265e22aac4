import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { currentWindowLabel } from "./bridge";

function App() {
  return <div className="p-4 text-sm">青简 · {currentWindowLabel()}</div>;
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
