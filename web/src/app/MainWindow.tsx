export { MainWindow } from "../main/MainWindow";
